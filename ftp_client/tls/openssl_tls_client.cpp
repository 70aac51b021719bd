// The TLS module: TlsClient over OpenSSL, on sockets the caller owns and waits on.
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <memory>
#include <new>

#include "ftp_client/tls/system_roots.h"
#include "ftp_client/tls/tls_entry.h"
#include "ftp_client/tls/trusted_certificates.h"
#include "ftp_client/tls/tls_client.h"

namespace ftp_client::tls {

namespace {

using layer::kErrorCertificateDateInvalid;
using layer::kErrorCertificateNameInvalid;
using layer::kErrorCertificateUntrusted;
using layer::kErrorConnectionAborted;
using layer::kErrorTlsHandshake;
using layer::kErrorTlsUnavailable;
using layer::kErrorTrustedCertificatesUnreadable;
using State = TlsProgress::State;

// TLS 1.2 only with key exchanges that keep past sessions secret if a key is lost later
// (TLS 1.3's suites all do).
constexpr const char* kTls12Ciphers =
    "ECDHE+AESGCM:ECDHE+CHACHA20:DHE+AESGCM:DHE+CHACHA20:ECDHE+AES:DHE+AES:!aNULL:!eNULL:!PSK:!SRP:!DSS";

struct SslFree {
  void operator()(SSL* ssl) const { SSL_free(ssl); }
  void operator()(SSL_CTX* context) const { SSL_CTX_free(context); }
  void operator()(SSL_SESSION* session) const { SSL_SESSION_free(session); }
  void operator()(X509* certificate) const { X509_free(certificate); }
};
template <class T>
using Owned = std::unique_ptr<T, SslFree>;

TlsProgress Progress(State state, std::size_t bytes = 0) { return {state, bytes, 0}; }
TlsProgress Failure(std::uint32_t error) { return {State::Failed, 0, error}; }

// What a refused certificate means to the caller.
std::uint32_t VerificationError(long result) {
  switch (result) {
    case X509_V_ERR_HOSTNAME_MISMATCH:
    case X509_V_ERR_IP_ADDRESS_MISMATCH: return kErrorCertificateNameInvalid;
    case X509_V_ERR_CERT_HAS_EXPIRED:
    case X509_V_ERR_CERT_NOT_YET_VALID: return kErrorCertificateDateInvalid;
    default: return kErrorCertificateUntrusted;
  }
}

// Whether `peer` is the server that `expected` (the control connection's certificate) names:
// the very certificate, or another one for the same key (a server that renewed it).
bool SameServer(X509* peer, X509* expected) {
  if (peer == nullptr || expected == nullptr) return false;
  if (X509_cmp(peer, expected) == 0) return true;
  const EVP_PKEY* key = X509_get0_pubkey(peer);
  const EVP_PKEY* expectedKey = X509_get0_pubkey(expected);
  return key != nullptr && expectedKey != nullptr && EVP_PKEY_eq(key, expectedKey) == 1;
}

class OpenSslStream final : public TlsStream {
 public:
  // `controlServer`: for a data connection, the certificate of its control connection.
  OpenSslStream(Owned<SSL> ssl, bool dataConnection, Owned<X509> controlServer)
      : ssl_(std::move(ssl)), dataConnection_(dataConnection), controlServer_(std::move(controlServer)) {
    SSL_set_app_data(ssl_.get(), this);
  }
  // A stream dropped part-way (a listing read only as far as needed) still says that it ends,
  // without waiting: else OpenSSL marks the session, which the control connection shares with
  // its data connections, as not to be resumed, and a server that insists on resumption
  // (vsftpd) refuses every later data connection. Not after a fatal error (OpenSSL forbids it).
  ~OpenSslStream() override {
    if (!failed_ && SSL_is_init_finished(ssl_.get())) {
      SSL_shutdown(ssl_.get());
      ERR_clear_error();
    }
  }

  TlsProgress Handshake() noexcept override {
    ERR_clear_error();
    const int result = SSL_connect(ssl_.get());
    if (result == 1) {
      // Resumed sessions were proven when they were made; any other shows its certificate.
      if (SSL_get_verify_result(ssl_.get()) != X509_V_OK) return Failed(VerificationError(SSL_get_verify_result(ssl_.get())));
      const bool resumed = SSL_session_reused(ssl_.get()) == 1;
      if (!resumed && SSL_get0_peer_certificate(ssl_.get()) == nullptr) return Failed(kErrorCertificateUntrusted);
      // Anybody with a certificate for the name could open a data connection (in active mode,
      // whoever reaches our port first): only the control connection's server may.
      if (dataConnection_ && !resumed && !SameServer(SSL_get0_peer_certificate(ssl_.get()), controlServer_.get())) {
        return Failed(kErrorCertificateUntrusted);
      }
      return Progress(State::Done);
    }
    const TlsProgress waiting = Waiting(result);
    if (waiting.state != State::Failed) return waiting;
    const long verified = SSL_get_verify_result(ssl_.get());
    ERR_clear_error();
    return Failed(verified != X509_V_OK ? VerificationError(verified) : kErrorTlsHandshake);
  }

  TlsProgress Read(char* buffer, std::size_t size) noexcept override {
    ERR_clear_error();
    std::size_t read = 0;
    if (SSL_read_ex(ssl_.get(), buffer, size, &read) == 1) return Progress(State::Done, read);
    const int error = SSL_get_error(ssl_.get(), 0);
    ERR_clear_error();
    if (error == SSL_ERROR_ZERO_RETURN) return Progress(State::Ended);
    if (error == SSL_ERROR_WANT_READ) return Progress(State::WantRead);
    if (error == SSL_ERROR_WANT_WRITE) return Progress(State::WantWrite);
    // Cut off without close_notify, or anything else: the stream cannot be trusted to be whole.
    return Failed(kErrorConnectionAborted);
  }

  TlsProgress Write(const char* data, std::size_t size) noexcept override {
    ERR_clear_error();
    std::size_t written = 0;
    if (SSL_write_ex(ssl_.get(), data, size, &written) == 1) return Progress(State::Done, written);
    const TlsProgress waiting = Waiting(0);
    ERR_clear_error();
    return waiting.state == State::Failed ? Failed(kErrorConnectionAborted) : waiting;
  }

  TlsProgress Shutdown() noexcept override {
    ERR_clear_error();
    const int result = SSL_shutdown(ssl_.get());
    if (result >= 0) return Progress(State::Done);
    const TlsProgress waiting = Waiting(result);
    ERR_clear_error();
    return waiting.state == State::Failed ? Failed(kErrorConnectionAborted) : waiting;
  }

  void Abandon() noexcept override {
    // Ends the stream for OpenSSL without a word to the peer: the session stays resumable.
    SSL_set_quiet_shutdown(ssl_.get(), 1);
  }

  std::size_t Buffered() noexcept override { return static_cast<std::size_t>(SSL_pending(ssl_.get())); }

  std::string Describe() override {
    std::string text = SSL_get_version(ssl_.get());
    if (const SSL_CIPHER* cipher = SSL_get_current_cipher(ssl_.get())) {
      text += std::string(" (") + SSL_CIPHER_get_name(cipher) + ")";
    }
    return text;
  }

  // The last session the server gave on this stream (TLS 1.3 sends them after the handshake).
  void KeepSession(SSL_SESSION* session) { latest_.reset(session); }
  SSL_SESSION* LatestSession() const { return latest_.get(); }
  // The server's certificate, for the data connections to be checked against; null if none.
  Owned<X509> ServerCertificate() const { return Owned<X509>(SSL_get1_peer_certificate(ssl_.get())); }

 private:
  TlsProgress Failed(std::uint32_t error) {
    failed_ = true;
    return Failure(error);
  }

  TlsProgress Waiting(int result) const {
    switch (SSL_get_error(ssl_.get(), result)) {
      case SSL_ERROR_WANT_READ: return Progress(State::WantRead);
      case SSL_ERROR_WANT_WRITE: return Progress(State::WantWrite);
      default: return Failure(kErrorTlsHandshake);
    }
  }

  Owned<SSL> ssl_;
  const bool dataConnection_;
  const Owned<X509> controlServer_;
  Owned<SSL_SESSION> latest_;
  bool failed_ = false;
};

int KeepNewSession(SSL* ssl, SSL_SESSION* session) {
  auto* stream = static_cast<OpenSslStream*>(SSL_get_app_data(ssl));
  if (stream == nullptr) return 0;
  stream->KeepSession(session);
  return 1;  // the stream holds the reference now
}

// The name the server's certificate must hold: the address connected to when the server was
// named by one (RFC 6066, 3: no server name for an address), else the DNS name, sent too.
bool CheckServerAs(SSL* ssl, const std::string& host, const std::string& address) {
  X509_VERIFY_PARAM* check = SSL_get0_param(ssl);
  if (!address.empty()) {
    return X509_VERIFY_PARAM_set1_ip(check, reinterpret_cast<const unsigned char*>(address.data()), address.size()) == 1;
  }
  X509_VERIFY_PARAM_set_hostflags(check, X509_CHECK_FLAG_NEVER_CHECK_SUBJECT | X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
  return X509_VERIFY_PARAM_set1_host(check, host.c_str(), host.size()) == 1 &&
         SSL_set_tlsext_host_name(ssl, host.c_str()) == 1;
}

class OpenSslClient final : public TlsClient {
 public:
  explicit OpenSslClient(Owned<SSL_CTX> context) : context_(std::move(context)) {}

  std::unique_ptr<TlsStream> Start(std::intptr_t socket, const std::string& host, const std::string& address,
                                   TlsStream* resumeFrom) noexcept override {
    Owned<SSL> ssl(SSL_new(context_.get()));
    if (!ssl || SSL_set_fd(ssl.get(), static_cast<int>(socket)) != 1 || !CheckServerAs(ssl.get(), host, address)) {
      return nullptr;
    }
    SSL_set_connect_state(ssl.get());
    Owned<X509> controlServer;
    if (auto* control = dynamic_cast<OpenSslStream*>(resumeFrom)) {
      if (control->LatestSession() != nullptr) SSL_set_session(ssl.get(), control->LatestSession());
      controlServer = control->ServerCertificate();
    }
    auto* stream = new (std::nothrow) OpenSslStream(std::move(ssl), resumeFrom != nullptr, std::move(controlServer));
    return std::unique_ptr<TlsStream>(stream);
  }

 private:
  Owned<SSL_CTX> context_;
};

Owned<SSL_CTX> MakeContext(const char* trustedPem, std::size_t size, std::uint32_t& error) {
  Owned<SSL_CTX> context(SSL_CTX_new(TLS_client_method()));
  if (!context || SSL_CTX_set_min_proto_version(context.get(), TLS1_2_VERSION) != 1 ||
      SSL_CTX_set_cipher_list(context.get(), kTls12Ciphers) != 1) {
    error = kErrorTlsUnavailable;
    return nullptr;
  }
  // The floor of key strength is ours, not whatever the library was built or set up with:
  // level 2 refuses RSA and DH keys under 2048 bits (OpenSSL's own default, level 1, takes 1024).
  SSL_CTX_set_security_level(context.get(), 2);
  SSL_CTX_set_options(context.get(), SSL_OP_NO_RENEGOTIATION | SSL_OP_NO_COMPRESSION);
  SSL_CTX_set_mode(context.get(), SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
  // Each record that is no data comes back to the caller's wait, whose end then holds: else a
  // server that floods them keeps one read inside the library for as long as it likes.
  SSL_CTX_clear_mode(context.get(), SSL_MODE_AUTO_RETRY);
  SSL_CTX_set_verify(context.get(), SSL_VERIFY_PEER, nullptr);
  // Data connections resume the control connection's session (vsftpd, by default, insists).
  SSL_CTX_set_session_cache_mode(context.get(), SSL_SESS_CACHE_CLIENT | SSL_SESS_CACHE_NO_INTERNAL_STORE);
  SSL_CTX_sess_set_new_cb(context.get(), KeepNewSession);
  // Only the trust store that is asked for is read.
  const bool trusted = size > 0 ? AddPemCertificates(SSL_CTX_get_cert_store(context.get()), trustedPem, size) > 0
                                : TrustSystemRoots(context.get());
  if (!trusted) {
    error = kErrorTrustedCertificatesUnreadable;
    return nullptr;
  }
  return context;
}

}  // namespace

}  // namespace ftp_client::tls

extern "C" ZANTH_TLS_ENTRY int ZanthTlsInterfaceVersion() noexcept {
  return ftp_client::tls::kTlsInterfaceVersion;
}

extern "C" ZANTH_TLS_ENTRY ftp_client::tls::TlsClient* ZanthMakeTlsClient(
    const char* trustedPem, std::size_t size, std::uint32_t* error) noexcept {
  std::uint32_t failure = ftp_client::layer::kErrorTlsUnavailable;
  ftp_client::tls::TlsClient* client = nullptr;
  try {
    auto context = ftp_client::tls::MakeContext(trustedPem, size, failure);
    if (context) client = new ftp_client::tls::OpenSslClient(std::move(context));
  } catch (...) {
    client = nullptr;  // nothing crosses into the program: it reads the error code
  }
  if (client == nullptr && error != nullptr) *error = failure;
  return client;
}
