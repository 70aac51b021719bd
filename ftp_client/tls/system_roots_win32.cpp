// OpenSSL knows nothing of Windows' certificate stores (its default paths are a Linux
// layout): the certificates of the current user's ROOT store are copied into the context's
// own store.
#include <windows.h>
#include <wincrypt.h>

#include "ftp_client/tls/system_roots.h"
#include "ftp_client/tls/trusted_certificates.h"

namespace ftp_client::tls {

bool TrustSystemRoots(SSL_CTX* context) {
  HCERTSTORE roots = CertOpenSystemStoreW(0, L"ROOT");
  if (roots == nullptr) return false;
  X509_STORE* store = SSL_CTX_get_cert_store(context);
  PCCERT_CONTEXT certificate = nullptr;
  while ((certificate = CertEnumCertificatesInStore(roots, certificate)) != nullptr) {
    if (certificate->dwCertEncodingType & X509_ASN_ENCODING) {
      AddDerCertificate(store, certificate->pbCertEncoded, certificate->cbCertEncoded);
    }
  }
  CertCloseStore(roots, 0);
  return true;
}

}  // namespace ftp_client::tls
