/*
 * Builds X.509 certificates in memory with OpenSSL and writes them out as PEM files. The
 * constructor makes a self-signed root and writes its certificate alone, so the root's key stays
 * in memory. Issue then signs downward from that root, through the intermediates asked for, to a
 * leaf, and writes the leaf's chain and its key to two files in the scratch folder. Both paths go
 * through Sign, and a step that Check finds failed throws std::runtime_error.
 */
#include "support/test_certificates.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <memory>
#include <stdexcept>

namespace test_support {

namespace {

struct Free {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
  void operator()(X509* certificate) const { X509_free(certificate); }
};
using KeyPtr = std::unique_ptr<EVP_PKEY, Free>;
using CertificatePtr = std::unique_ptr<X509, Free>;

void Check(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string("test certificates: ") + what);
}

// rsaBits counts only for an RSA key; the other kind is on the P-256 curve.
KeyPtr NewKey(bool rsa, unsigned rsaBits) {
  KeyPtr key(rsa ? EVP_RSA_gen(rsaBits) : EVP_EC_gen("P-256"));
  Check(key != nullptr, "key");
  return key;
}

// `value` is in OpenSSL's configuration syntax, such as "critical,CA:TRUE". The context lends the
// subject's and issuer's certificates to values computed from them, such as "hash" and "keyid".
void AddExtension(X509* certificate, X509* issuer, int nid, const std::string& value) {
  X509V3_CTX context;
  X509V3_set_ctx_nodb(&context);
  X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
  X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value.c_str());
  Check(extension != nullptr, "extension");
  // The certificate takes a copy, so the extension is still ours to free.
  X509_add_ext(certificate, extension, -1);
  X509_EXTENSION_free(extension);
}

// Keeps a certificate with the private key that matches it, so that it can sign the next one down.
struct Signed {
  CertificatePtr certificate;
  KeyPtr key;
};

// A certificate for `key`, signed by `issuer` (itself when null).
Signed Sign(const std::string& commonName, const std::vector<std::string>& names, bool authority,
            const TestAuthority::Request& request, const Signed* issuer) {
  // Authorities get a P-256 key even when the request asks for RSA; the choice reaches only the
  // leaf.
  Signed made{CertificatePtr(X509_new()), NewKey(request.rsaKey && !authority, request.rsaBits)};
  X509* certificate = made.certificate.get();
  // Shared by every authority in the process, whose roots all bear the same name, so that issuer
  // and serial together stay unique. The first certificate gets 2.
  static long serial = 1;
  // The field counts from zero: 2 means version 3, which extensions need.
  X509_set_version(certificate, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(certificate), ++serial);
  // Hours from now, turned into seconds: the default -1 gives -3600, already valid for an hour. A
  // negative validUntil makes a certificate that has expired.
  X509_gmtime_adj(X509_getm_notBefore(certificate), static_cast<long>(request.validFrom.count()) * 3600);
  X509_gmtime_adj(X509_getm_notAfter(certificate), static_cast<long>(request.validUntil.count()) * 3600);
  X509_NAME* subject = X509_get_subject_name(certificate);
  if (!commonName.empty()) {
    X509_NAME_add_entry_by_txt(subject, "CN", MBSTRING_UTF8,
                               reinterpret_cast<const unsigned char*>(commonName.c_str()), -1, -1, 0);
  }
  // A root copies its own subject here, so the common name must have been added before.
  X509_set_issuer_name(certificate, issuer != nullptr ? X509_get_subject_name(issuer->certificate.get()) : subject);
  X509_set_pubkey(certificate, made.key.get());
  X509* signer = issuer != nullptr ? issuer->certificate.get() : certificate;
  AddExtension(certificate, signer, NID_basic_constraints, authority ? "critical,CA:TRUE" : "CA:FALSE");
  AddExtension(certificate, signer, NID_key_usage,
               authority ? "critical,keyCertSign,cRLSign" : "critical,digitalSignature,keyEncipherment");
  // The hash is taken over the public key, which must be set by now. The "keyid" below copies this
  // identifier from the signer's certificate, so each signer needs one.
  AddExtension(certificate, signer, NID_subject_key_identifier, "hash");
  if (issuer != nullptr) AddExtension(certificate, signer, NID_authority_key_identifier, "keyid");
  if (!authority) AddExtension(certificate, signer, NID_ext_key_usage, request.clientOnly ? "clientAuth" : "serverAuth");
  std::string alternatives;
  for (const auto& name : names) alternatives += (alternatives.empty() ? "" : ",") + name;
  if (!alternatives.empty()) AddExtension(certificate, signer, NID_subject_alt_name, alternatives);
  EVP_PKEY* signingKey = issuer != nullptr ? issuer->key.get() : made.key.get();
  // Signing comes last because the signature covers every field and extension above; a later
  // change would make it invalid.
  Check(X509_sign(certificate, signingKey, EVP_sha256()) > 0, "signature");
  return made;
}

void WritePem(const std::string& path, const std::vector<const X509*>& chain, const EVP_PKEY* key) {
  std::FILE* file = std::fopen(path.c_str(), "w");
  Check(file != nullptr, "file");
  for (const X509* certificate : chain) PEM_write_X509(file, certificate);
  if (key != nullptr) PEM_write_PrivateKey(file, key, nullptr, nullptr, 0, nullptr, nullptr);
  std::fclose(file);
}

}  // namespace

struct TestAuthority::Key {
  Signed root;
};

TestAuthority::TestAuthority() : key_(new Key) {
  TestAuthority::Request request;
  // Longer than the 48 hours a leaf gets by default, so the root does not expire first.
  request.validUntil = std::chrono::hours(72);
  key_->root = Sign("Zanth-test-authority", {}, true, request, nullptr);
  certificate_ = (folder_.path() / "authority.pem").string();
  WritePem(certificate_, {key_->root.certificate.get()}, nullptr);
}

// The folder member goes after this body, and every issued file with it, so the paths in an Issued
// are good only while the authority lives.
TestAuthority::~TestAuthority() { delete key_; }

TestAuthority::Issued TestAuthority::Issue(const std::string& name, const std::vector<std::string>& subjectAltNames) {
  Request request;
  request.commonName = name;
  request.subjectAltNames = subjectAltNames;
  return Issue(request);
}

TestAuthority::Issued TestAuthority::Issue(const Request& request) {
  const std::string base = (folder_.path() / ("server-" + std::to_string(++issued_))).string();
  std::vector<Signed> chain;  // from the authority down; pointers into it stay valid
  // `issuer` points into the vector, so it must not reallocate. Two intermediates reserve three
  // places, the last for the signer that is no authority.
  chain.reserve(static_cast<std::size_t>(request.intermediates) + 1);
  const Signed* issuer = &key_->root;
  // Signers above the leaf use the defaults, so that what is wrong in the request shows in the
  // leaf alone.
  const Request plain;
  for (int i = 0; i < request.intermediates; ++i) {
    chain.push_back(Sign("Zanth-test-intermediate-" + std::to_string(i), {}, true, plain, issuer));
    issuer = &chain.back();
  }
  // This signer carries CA:FALSE, so a client that checks basic constraints refuses the chain
  // although its signatures match.
  if (request.signedByNonAuthority) {
    chain.push_back(Sign("Zanth-test-not-an-authority", {"DNS:not-an-authority.example"}, false, plain, issuer));
    issuer = &chain.back();
  }
  Signed leaf = Sign(request.commonName, request.subjectAltNames, false, request, issuer);
  std::vector<const X509*> pem = {leaf.certificate.get()};
  // The vector runs from the top down, but a server's chain file starts with the leaf, each
  // certificate followed by its signer. Two intermediates give leaf, intermediate 1, intermediate
  // 0; the root is left out.
  for (auto i = chain.rbegin(); i != chain.rend(); ++i) pem.push_back(i->certificate.get());
  Issued issued{base + ".pem", base + ".key"};
  WritePem(issued.certificate, pem, nullptr);
  WritePem(issued.key, {}, leaf.key.get());
  return issued;
}

}  // namespace test_support
