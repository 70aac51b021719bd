/*
 * Puts certificates into an OpenSSL store, from PEM text that may hold several or from a single
 * DER record. The store takes its own reference, so each parsed certificate is freed here.
 */
#include "ftp_client/tls/trusted_certificates.h"

#include <openssl/err.h>
#include <openssl/pem.h>

#include <algorithm>
#include <climits>
#include <memory>

namespace ftp_client::tls {

namespace {

struct Free {
  void operator()(BIO* bio) const { BIO_free(bio); }
  void operator()(X509* certificate) const { X509_free(certificate); }
};

// No control characters but tab and line ends: a DER record or binary junk is no PEM text.
bool IsText(const char* text, std::size_t size) {
  return std::none_of(text, text + size, [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return (byte < 0x20 && byte != '\t' && byte != '\r' && byte != '\n') || byte == 0x7f;
  });
}

bool OnlyWhiteSpace(const char* text, std::size_t size) {
  return std::all_of(text, text + size, [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; });
}

}  // namespace

int AddPemCertificates(X509_STORE* store, const char* pem, std::size_t size) {
  // The BIO takes an int length, and a negative one would make it measure the text with strlen.
  if (size > INT_MAX || !IsText(pem, size)) return 0;
  std::unique_ptr<BIO, Free> input(BIO_new_mem_buf(pem, static_cast<int>(size)));
  if (!input) return 0;
  int added = 0;
  std::size_t unread = size;
  // The loop also ends at a damaged block, so the end of the loop alone does not prove that all
  // was read.
  while (std::unique_ptr<X509, Free> certificate{PEM_read_bio_X509(input.get(), nullptr, nullptr, nullptr)}) {
    if (X509_STORE_add_cert(store, certificate.get()) == 1) ++added;
    unread = static_cast<std::size_t>(BIO_pending(input.get()));
  }
  ERR_clear_error();
  // With 1000 bytes and 2 unread after the last certificate, bytes 998 and 999 must be white
  // space. On 0, certificates already added stay in the store.
  return OnlyWhiteSpace(pem + (size - unread), unread) ? added : 0;
}

bool AddDerCertificate(X509_STORE* store, const unsigned char* der, std::size_t size) {
  if (size > LONG_MAX) return false;
  // d2i_X509 moves this pointer past what it parsed; der stays for the comparison.
  const unsigned char* next = der;
  std::unique_ptr<X509, Free> certificate(d2i_X509(nullptr, &next, static_cast<long>(size)));
  // The whole record must be the one certificate.
  const bool added = certificate && next == der + size && X509_STORE_add_cert(store, certificate.get()) == 1;
  ERR_clear_error();
  return added;
}

}  // namespace ftp_client::tls
