// Certificates into a trust store as the TLS module takes them: PEM from a trust file, DER
// records as Windows' ROOT store keeps them. What was added must make the store trust a
// server the authority signed, and nothing else may get in.
#include "ftp_client/tls/trusted_certificates.h"

#include <gtest/gtest.h>
#include <openssl/pem.h>
#include <openssl/x509_vfy.h>

#include <memory>
#include <string>
#include <vector>

#include "support/test_certificates.h"
#include "support/test_files.h"

using ftp_client::tls::AddDerCertificate;
using ftp_client::tls::AddPemCertificates;
using test_support::ReadWholeFile;
using test_support::TestAuthority;

namespace {

struct Free {
  void operator()(X509_STORE* store) const { X509_STORE_free(store); }
  void operator()(X509_STORE_CTX* context) const { X509_STORE_CTX_free(context); }
  void operator()(X509* certificate) const { X509_free(certificate); }
  void operator()(BIO* bio) const { BIO_free(bio); }
};
using Store = std::unique_ptr<X509_STORE, Free>;

std::unique_ptr<X509, Free> FirstCertificate(const std::string& pem) {
  std::unique_ptr<BIO, Free> input(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
  return std::unique_ptr<X509, Free>(PEM_read_bio_X509(input.get(), nullptr, nullptr, nullptr));
}

std::vector<unsigned char> Der(const std::string& pem) {
  auto certificate = FirstCertificate(pem);
  const int size = i2d_X509(certificate.get(), nullptr);
  std::vector<unsigned char> der(static_cast<std::size_t>(size));
  unsigned char* out = der.data();
  i2d_X509(certificate.get(), &out);
  return der;
}

// Whether the store trusts the server certificate in `pem` (its chain aside).
bool Trusts(X509_STORE* store, const std::string& pem) {
  auto server = FirstCertificate(pem);
  std::unique_ptr<X509_STORE_CTX, Free> check(X509_STORE_CTX_new());
  X509_STORE_CTX_init(check.get(), store, server.get(), nullptr);
  return X509_verify_cert(check.get()) == 1;
}

class TrustedCertificatesTest : public ::testing::Test {
 protected:
  TestAuthority authority;
  const std::string server = ReadWholeFile(authority.Issue("localhost", {"DNS:localhost"}).certificate);
  const std::string root = ReadWholeFile(authority.Certificate());
};

TEST_F(TrustedCertificatesTest, ADerRecordOfTheRootMakesItsServersTrusted) {
  Store store(X509_STORE_new());
  EXPECT_FALSE(Trusts(store.get(), server));
  const auto der = Der(root);
  ASSERT_TRUE(AddDerCertificate(store.get(), der.data(), der.size()));
  EXPECT_TRUE(Trusts(store.get(), server));
}

TEST_F(TrustedCertificatesTest, DerRecordsThatAreNotExactlyOneCertificateAreLeftOut) {
  const auto der = Der(root);
  const std::vector<unsigned char> longer = [&] {
    auto bytes = der;
    bytes.push_back(0);
    return bytes;
  }();
  const std::vector<unsigned char> shorter(der.begin(), der.end() - 1);
  const std::vector<unsigned char> garbage(64, 0x30);
  for (const auto* record : {&longer, &shorter, &garbage}) {
    Store store(X509_STORE_new());
    EXPECT_FALSE(AddDerCertificate(store.get(), record->data(), record->size()));
    EXPECT_FALSE(Trusts(store.get(), server));
  }
}

TEST_F(TrustedCertificatesTest, EveryCertificateOfAPemTextIsAddedAndCounted) {
  TestAuthority other;
  const std::string both = root + ReadWholeFile(other.Certificate());
  Store store(X509_STORE_new());
  EXPECT_EQ(AddPemCertificates(store.get(), both.data(), both.size()), 2);
  EXPECT_TRUE(Trusts(store.get(), server));
  const std::string noCertificate = "-----BEGIN CERTIFICATE-----\nAAAA\n-----END CERTIFICATE-----\n";
  Store empty(X509_STORE_new());
  EXPECT_EQ(AddPemCertificates(empty.get(), noCertificate.data(), noCertificate.size()), 0);
}

// A text is read whole or not at all: what cannot be read after a certificate may be the
// certificate that was meant. Titles before each certificate, as bundles have, are no harm.
TEST_F(TrustedCertificatesTest, APemTextIsReadWholeOrNotAtAll) {
  const std::string titled = "Zanth test authority\r\n====================\r\n" + root + "\n\n";
  Store store(X509_STORE_new());
  EXPECT_EQ(AddPemCertificates(store.get(), titled.data(), titled.size()), 1);
  EXPECT_TRUE(Trusts(store.get(), server));
  const std::string body = root.substr(root.find('\n') + 1);
  for (const std::string& text : {root + "garbage\n", root + "-----BEGIN CERTIFICATE-----\n" + body.substr(0, 200),
                                  root + std::string("\x30\x82\x00", 3), root + body}) {
    Store refused(X509_STORE_new());
    EXPECT_EQ(AddPemCertificates(refused.get(), text.data(), text.size()), 0) << text.size();
  }
}

}  // namespace
