// The trusted roots as one certificate store that parses a root only when a verification asks for it.
#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <openssl/x509.h>
#include <string>
#include <string_view>
#include <vector>

namespace tavlo::api {

// Counts the PEM certificates of a bundle; zero when it holds none or cannot be read.
[[nodiscard]] std::size_t count_certificates(std::string_view pem);

// The trusted roots as one certificate store, shared by every connection of the client. Parsing a
// certificate costs about a quarter of a millisecond with this OpenSSL, and libcurl would parse the
// whole set of some 140 roots for every new connection; here the store holds only a lookup, which,
// asked for an issuer by name, parses and adds just the roots of that subject. Until then each root
// is kept as its DER bytes and its subject name.
class RootStore {
public:
    // Nothing when the PEM text holds no certificate.
    [[nodiscard]] static std::unique_ptr<RootStore> create(std::string_view pem);

    RootStore(const RootStore&) = delete;
    RootStore& operator=(const RootStore&) = delete;
    ~RootStore();

    [[nodiscard]] X509_STORE* store() const { return m_store; }
    [[nodiscard]] std::size_t size() const { return m_roots.size(); }

private:
    struct Root {
        std::string der;
        X509_NAME* subject;
        bool in_store;
    };

    RootStore() = default;

    void add(std::string der);
    bool make_store();

    // Adds every root of the asked subject to the store and hands back the store's first one. Called
    // by OpenSSL, from any connection's thread, when the store itself held nothing of that name; a
    // connection on another thread may have added it since.
    static int by_subject(X509_LOOKUP* lookup, X509_LOOKUP_TYPE type, const X509_NAME* name,
                          X509_OBJECT* found);

    std::mutex m_mutex;
    std::vector<Root> m_roots;
    X509_STORE* m_store = nullptr;
    X509_LOOKUP_METHOD* m_method = nullptr;
};

} // namespace tavlo::api
