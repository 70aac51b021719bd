// The TLS module (libzanth_tls.so): TlsClient over Poco NetSSL and OpenSSL.
#include "ftp_client/poco/tls_client.h"

#include <Poco/Delegate.h>
#include <Poco/Net/NetException.h>
#include <Poco/Net/RejectCertificateHandler.h>
#include <Poco/Net/SSLException.h>
#include <Poco/Net/SSLManager.h>
#include <Poco/Net/SecureStreamSocket.h>
#include <Poco/Net/VerificationErrorArgs.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <fstream>

#include "ftp_client/layer/internet_failure.h"
#include "ftp_client/layer/internet_error_codes.h"

namespace ftp_client::poco {

using namespace layer;
using Poco::Net::Context;
using Poco::Net::SecureStreamSocket;
using Poco::Net::Session;
using Poco::Net::StreamSocket;

namespace {

// Why OpenSSL refused the last certificate: Poco tells it through an event.
struct VerificationErrors {
  // Set back to X509_V_OK before each handshake, so that a value left by an earlier one does not
  // explain a later failure.
  int last = X509_V_OK;
  void Heard(const void*, Poco::Net::VerificationErrorArgs& args) { last = args.errorNumber(); }
};

VerificationErrors& Errors() {
  // Static because Poco's event keeps a delegate to its address for as long as the process uses
  // TLS.
  static VerificationErrors errors;
  return errors;
}

// Once per process: OpenSSL set up, and every invalid certificate rejected (Poco would
// otherwise look for an application configuration to decide).
void InitializeOnce() {
  // The language runs a static's initializer once, even with several threads arriving together,
  // and tries again if it threw.
  static const bool done = [] {
    Poco::Net::initializeSSL();
    // This default context only completes Poco's client set-up; connections use the context_ that
    // each NetSslTlsClient builds.
    Poco::Net::SSLManager::instance().initializeClient(
        nullptr, new Poco::Net::RejectCertificateHandler(false),
        new Context(Context::TLS_CLIENT_USE, "", Context::VERIFY_RELAXED, 9, true));
    Poco::Net::SSLManager::instance().ClientVerificationError += Poco::delegate(&Errors(), &VerificationErrors::Heard);
    return true;
  }();
  (void)done;
}

[[noreturn]] void VerificationFailed(int error) {
  switch (error) {
    case X509_V_ERR_HOSTNAME_MISMATCH:
    case X509_V_ERR_IP_ADDRESS_MISMATCH: throw InternetFailure(kErrorCertificateNameInvalid, "host name mismatch");
    case X509_V_ERR_CERT_HAS_EXPIRED:
    case X509_V_ERR_CERT_NOT_YET_VALID: throw InternetFailure(kErrorCertificateDateInvalid, "certificate out of date");
    default: throw InternetFailure(kErrorCertificateUntrusted, "certificate not trusted");
  }
}

// The host may be a name or an address in text, so both checks are tried. Both functions can
// return negative values on errors, which would count as true; hence the comparison with 1.
bool NamesHost(const Poco::Net::X509Certificate& certificate, const std::string& host) {
  X509* x509 = const_cast<X509*>(certificate.certificate());
  return X509_check_host(x509, host.c_str(), host.size(), 0, nullptr) == 1 ||
         X509_check_ip_asc(x509, host.c_str(), 0) == 1;
}

class NetSslTlsClient final : public TlsClient {
 public:
  explicit NetSslTlsClient(const std::string& trustedCertificates);
  StreamSocket Secure(const StreamSocket& plain, const std::string& host, const StreamSocket* resumeFrom) override;
  std::string Describe(const StreamSocket& secured) override;

 private:
  // Shared by all sockets this client secures, which lets a session from one be resumed by
  // another.
  Context::Ptr context_;
};

// The wrapper shares the socket beneath it and starts no new handshake. Poco throws if that socket
// is not a secure one, and the session may be null.
Session::Ptr SessionOf(const StreamSocket& secured) {
  SecureStreamSocket socket(secured);
  return socket.currentSession();
}

NetSslTlsClient::NetSslTlsClient(const std::string& trustedCertificates) {
  InitializeOnce();
  if (!trustedCertificates.empty() && !std::ifstream(trustedCertificates).good()) {
    throw InternetFailure(kErrorTrustedCertificatesUnreadable, "trusted certificates unreadable");
  }
  Context::Params params;
  params.caLocation = trustedCertificates;
  // The given file replaces the system's authorities and is not added to them; they are loaded
  // only when no file is named.
  params.loadDefaultCAs = trustedCertificates.empty();
  params.verificationMode = Context::VERIFY_RELAXED;
  try {
    context_ = new Context(Context::TLS_CLIENT_USE, params);
  } catch (const Poco::Exception&) {
    throw InternetFailure(kErrorTrustedCertificatesUnreadable, "trusted certificates unusable");
  }
  context_->requireMinimumProtocol(Context::PROTO_TLSV1_2);
  // The host name is checked here, with OpenSSL's own rules, not by Poco's lookups.
  context_->enableExtendedCertificateVerification(false);
  // Poco needs the cache enabled before a client can reuse a session.
  context_->enableSessionCache(true);
}

// Performs the handshake over a connected socket and returns it only once the certificate chain
// and the host name have both passed.
StreamSocket NetSslTlsClient::Secure(const StreamSocket& plain, const std::string& host, const StreamSocket* resumeFrom) {
  Errors().last = X509_V_OK;
  SecureStreamSocket secured;
  try {
    // Many FTPS servers accept a data connection only if it resumes the session of the control
    // connection.
    secured = resumeFrom != nullptr ? SecureStreamSocket::attach(plain, host, context_, SessionOf(*resumeFrom))
                                    : SecureStreamSocket::attach(plain, host, context_);
  } catch (const Poco::TimeoutException&) {
    throw InternetFailure(kErrorTimeout, "TLS handshake timed out");
  } catch (const Poco::Exception&) {
    // A recorded verification error gives the more exact code; an expired certificate, say,
    // becomes kErrorCertificateDateInvalid and not a general handshake failure.
    if (Errors().last != X509_V_OK) VerificationFailed(Errors().last);
    throw InternetFailure(kErrorTlsHandshake, "TLS handshake failed");
  }
  // Needed because extended verification is switched off in the constructor. A peer without a
  // certificate is reported as a name mismatch as well.
  if (!secured.havePeerCertificate() || !NamesHost(secured.peerCertificate(), host)) {
    VerificationFailed(X509_V_ERR_HOSTNAME_MISMATCH);
  }
  // Converting to StreamSocket keeps the shared secure implementation, so the result still
  // encrypts.
  return secured;
}

// Gives text such as "TLSv1.3 (TLS_AES_256_GCM_SHA384)", or plain "TLS" when there is no session
// yet.
std::string NetSslTlsClient::Describe(const StreamSocket& secured) {
  const Session::Ptr session = SessionOf(secured);
  if (!session) return "TLS";
  // Borrowed from `session`, which must stay alive while it is used; it is not freed here.
  SSL_SESSION* ssl = session->sslSession();
  std::string text;
  switch (SSL_SESSION_get_protocol_version(ssl)) {
    case TLS1_3_VERSION: text = "TLSv1.3"; break;
    case TLS1_2_VERSION: text = "TLSv1.2"; break;
    default: text = "TLS"; break;
  }
  if (const SSL_CIPHER* cipher = SSL_SESSION_get0_cipher(ssl)) text += std::string(" (") + SSL_CIPHER_get_name(cipher) + ")";
  return text;
}

}  // namespace

}  // namespace ftp_client::poco

// C linkage and default visibility keep the name plain and exported, so it can be found in the
// loaded library. The caller owns the returned object. The argument must not be null, as it
// becomes a std::string; an empty one selects the system's authorities. The constructor's
// InternetFailure passes through to the caller.
extern "C" __attribute__((visibility("default"))) ftp_client::poco::TlsClient* ZanthMakeTlsClient(const char* trustedCertificates) {
  return new ftp_client::poco::NetSslTlsClient(trustedCertificates);
}
