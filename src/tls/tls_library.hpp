// The one start-up of the TLS library (OpenSSL) that every program and the update library make first.
#pragma once

namespace tavlo::tls {

// Starts OpenSSL once per module that links it, before anything else uses it (the first use would
// start it with its defaults). Windows builds link their own OpenSSL and read no configuration file
// at all: the folder it would be read from is not one the user's administrator protects, and such a
// file can name a program library for OpenSSL to load. Linux builds keep the system's configuration
// in /etc/ssl, which only the administrator can change. False when OpenSSL cannot start.
[[nodiscard]] bool init_tls_library();

} // namespace tavlo::tls
