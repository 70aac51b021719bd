// Where the TLS module is linked into the program (the Windows job: one .exe that already
// carries OpenSSL's libcrypto for SFTP; OpenSSL sets itself up on first use, so plain FTP
// pays nothing for it at start).
#include "ftp_client/tls/tls_module.h"

namespace ftp_client::tls {

TlsModuleEntries LoadTlsModule() { return {&ZanthTlsInterfaceVersion, &ZanthMakeTlsClient}; }

}  // namespace ftp_client::tls
