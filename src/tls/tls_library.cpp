// The TLS library's start-up: which OpenSSL settings this program starts with.
#include "tls/tls_library.hpp"

#include <cstdint>
#include <openssl/crypto.h>
#include <openssl/ssl.h>

namespace tavlo::tls {

bool init_tls_library() {
    // OpenSSL's own clean-up at process exit would free its global locks while a task thread that has
    // just finished may still run its thread-exit handlers on them; the system frees everything at
    // exit anyway.
    std::uint64_t options = OPENSSL_INIT_NO_ATEXIT;
#ifdef _WIN32
    // The first start decides whether the configuration is read; later starts with other options,
    // such as libcurl's, no longer read it.
    options |= OPENSSL_INIT_NO_LOAD_CONFIG;
#endif
    static const bool started = OPENSSL_init_ssl(options, nullptr) == 1;
    return started;
}

} // namespace tavlo::tls
