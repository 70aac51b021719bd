#pragma once
// Certificates into an OpenSSL trust store, from the texts and records they come in.
#include <openssl/x509.h>

#include <cstddef>

namespace ftp_client::tls {

// Every certificate of a PEM text; how many were added. 0 when the text cannot be read whole:
// bytes that are not text, a block that is not a readable certificate, or anything but
// white space after the last certificate (what follows may be a certificate that was meant).
// Text before a certificate (a bundle's titles) is no certificate and is passed over.
int AddPemCertificates(X509_STORE* store, const char* pem, std::size_t size);
// One certificate in DER (as the Windows certificate stores keep them); false when it is
// not one.
bool AddDerCertificate(X509_STORE* store, const unsigned char* der, std::size_t size);

}  // namespace ftp_client::tls
