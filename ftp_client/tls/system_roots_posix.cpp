/*
 * Points the context at OpenSSL's default locations; missing ones still count as success.
 */
#include "ftp_client/tls/system_roots.h"

namespace ftp_client::tls {

bool TrustSystemRoots(SSL_CTX* context) { return SSL_CTX_set_default_verify_paths(context) == 1; }

}  // namespace ftp_client::tls
