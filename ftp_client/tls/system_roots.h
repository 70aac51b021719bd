#pragma once
// The platform's own trusted roots, for a connection that names no trust file: one source
// per platform (system_roots_posix.cpp: OpenSSL's default paths; system_roots_win32.cpp: the
// system's ROOT certificate store).
#include <openssl/ssl.h>

namespace ftp_client::tls {

// False when the platform's roots cannot be reached at all.
bool TrustSystemRoots(SSL_CTX* context);

}  // namespace ftp_client::tls
