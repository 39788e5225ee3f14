// Reading the trusted roots from PEM text and the lookup that adds them to the store on demand.
#include "api/root_store.hpp"

#include <openssl/bio.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>
#include <optional>
#include <utility>

namespace tavlo::api {

namespace {

// Where the subject name lies in a certificate's DER bytes: the sixth field of the signed part, after
// the optional version, the serial number, the signature algorithm, the issuer and the validity.
std::optional<std::pair<const unsigned char*, long>> subject_of(const std::string& der) {
    const auto* at = reinterpret_cast<const unsigned char*>(der.data());
    const unsigned char* const end = at + der.size();
    long length = 0;
    int tag = 0;
    int kind = 0;
    auto header = [&](const unsigned char*& p) {
        return (ASN1_get_object(&p, &length, &tag, &kind, static_cast<long>(end - p)) & 0x80) == 0;
    };
    // Into the certificate, then into its signed part.
    if (!header(at) || !header(at)) {
        return std::nullopt;
    }
    for (int field = 0; field < 6; ++field) {
        const unsigned char* start = at;
        if (!header(at)) {
            return std::nullopt;
        }
        if (field == 0 && !(kind == V_ASN1_CONTEXT_SPECIFIC && tag == 0)) {
            // No version field: this one is already the serial number.
            at = start;
            continue;
        }
        if (field == 5) {
            return std::pair{start, static_cast<long>(at + length - start)};
        }
        at += length;
    }
    return std::nullopt;
}

} // namespace

std::size_t count_certificates(std::string_view pem) {
    BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
    if (bio == nullptr) {
        return 0;
    }
    STACK_OF(X509_INFO)* infos = PEM_X509_INFO_read_bio(bio, nullptr, nullptr, nullptr);
    std::size_t count = 0;
    if (infos != nullptr) {
        for (int i = 0; i < sk_X509_INFO_num(infos); ++i) {
            if (sk_X509_INFO_value(infos, i)->x509 != nullptr) {
                ++count;
            }
        }
        sk_X509_INFO_pop_free(infos, X509_INFO_free);
    }
    BIO_free(bio);
    return count;
}

std::unique_ptr<RootStore> RootStore::create(std::string_view pem) {
    auto roots = std::unique_ptr<RootStore>(new RootStore());
    BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
    if (bio == nullptr) {
        return nullptr;
    }
    char* name = nullptr;
    char* header = nullptr;
    unsigned char* data = nullptr;
    long length = 0;
    while (PEM_read_bio(bio, &name, &header, &data, &length) == 1) {
        if (std::string_view(name) == PEM_STRING_X509 || std::string_view(name) == PEM_STRING_X509_OLD ||
            std::string_view(name) == PEM_STRING_X509_TRUSTED) {
            roots->add(std::string(reinterpret_cast<char*>(data), static_cast<std::size_t>(length)));
        }
        OPENSSL_free(name);
        OPENSSL_free(header);
        OPENSSL_free(data);
    }
    BIO_free(bio);
    ERR_clear_error();
    if (roots->m_roots.empty() || !roots->make_store()) {
        return nullptr;
    }
    return roots;
}

RootStore::~RootStore() {
    if (m_store != nullptr) {
        X509_STORE_free(m_store);
    }
    if (m_method != nullptr) {
        X509_LOOKUP_meth_free(m_method);
    }
    for (auto& root : m_roots) {
        X509_NAME_free(root.subject);
    }
}

void RootStore::add(std::string der) {
    auto span = subject_of(der);
    if (!span) {
        return;
    }
    const unsigned char* at = span->first;
    X509_NAME* subject = d2i_X509_NAME(nullptr, &at, span->second);
    if (subject != nullptr) {
        m_roots.push_back(Root{std::move(der), subject, false});
    }
}

bool RootStore::make_store() {
    m_store = X509_STORE_new();
    m_method = X509_LOOKUP_meth_new("tavlo built-in roots");
    if (m_store == nullptr || m_method == nullptr ||
        X509_LOOKUP_meth_set_get_by_subject(m_method, &RootStore::by_subject) != 1) {
        return false;
    }
    X509_LOOKUP* lookup = X509_STORE_add_lookup(m_store, m_method);
    if (lookup == nullptr || X509_LOOKUP_set_method_data(lookup, this) != 1) {
        return false;
    }
    // As libcurl sets up its own stores: a certificate of the set is an anchor on its own.
    X509_STORE_set_flags(m_store, X509_V_FLAG_PARTIAL_CHAIN);
    return true;
}

int RootStore::by_subject(X509_LOOKUP* lookup, X509_LOOKUP_TYPE type, const X509_NAME* name,
                          X509_OBJECT* found) {
    if (type != X509_LU_X509) {
        return 0;
    }
    auto* self = static_cast<RootStore*>(X509_LOOKUP_get_method_data(lookup));
    X509_STORE* store = X509_LOOKUP_get_store(lookup);
    std::lock_guard hold(self->m_mutex);
    for (auto& root : self->m_roots) {
        if (root.in_store || X509_NAME_cmp(root.subject, name) != 0) {
            continue;
        }
        const auto* at = reinterpret_cast<const unsigned char*>(root.der.data());
        X509* certificate = d2i_X509(nullptr, &at, static_cast<long>(root.der.size()));
        if (certificate == nullptr) {
            continue;
        }
        // OpenSSL caches a certificate's decoded extensions the first time a verification looks
        // at them; doing it here, before the store shares the certificate, keeps verifications on
        // other threads to reading only.
        X509_check_purpose(certificate, -1, 0);
        root.in_store = X509_STORE_add_cert(store, certificate) == 1;
        X509_free(certificate);
    }
    ERR_clear_error();
    if (X509_STORE_lock(store) != 1) {
        return 0;
    }
    X509_OBJECT* object = X509_OBJECT_retrieve_by_subject(X509_STORE_get0_objects(store), X509_LU_X509, name);
    X509* held = object != nullptr ? X509_OBJECT_get0_X509(object) : nullptr;
    X509_STORE_unlock(store);
    if (held == nullptr || X509_OBJECT_set1_X509(found, held) != 1) {
        return 0;
    }
    // OpenSSL takes its own reference from what a lookup hands back, so the answer only borrows
    // the store's certificate, as the lookups OpenSSL ships do; the store never lets one go.
    X509_free(held);
    return 1;
}

} // namespace tavlo::api
