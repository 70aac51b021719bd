#pragma once
// Certificates into an OpenSSL trust store, from the texts and records they come in.
#include <openssl/x509.h>

#include <cstddef>

namespace ftp_client::poco {

// Every certificate of a PEM text; how many were added.
int AddPemCertificates(X509_STORE* store, const char* pem, std::size_t size);
// One certificate in DER (as the Windows certificate stores keep them); false when it is
// not one.
bool AddDerCertificate(X509_STORE* store, const unsigned char* der, std::size_t size);

}  // namespace ftp_client::poco
