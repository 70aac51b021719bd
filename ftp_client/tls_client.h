#pragma once
// Explicit TLS on our own sockets, over Poco NetSSL (Linux): the server's certificate is
// checked against the system's roots (or a PEM file of our own) and against the host name
// the connection was asked for. Data connections resume the control connection's session,
// as many servers require.
#include <Poco/Net/Context.h>
#include <Poco/Net/Session.h>
#include <Poco/Net/StreamSocket.h>

#include <string>

class TlsClient {
 public:
  // Throws InternetFailure 12904 when the trusted-certificates file cannot be read.
  explicit TlsClient(const std::string& trustedCertificates);
  ~TlsClient();
  TlsClient(const TlsClient&) = delete;
  TlsClient& operator=(const TlsClient&) = delete;

  // TLS over a connected socket, the handshake made and the certificate checked for `host`;
  // `resume` is a session to resume (a data connection's control session). Throws
  // InternetFailure: 12045 not trusted, 12038 another host's, 12037 out of date, 12905 the
  // handshake failed.
  Poco::Net::StreamSocket Secure(const Poco::Net::StreamSocket& plain, const std::string& host,
                                 Poco::Net::Session::Ptr resume = nullptr);
  // The session of a socket that Secure returned, to resume on data connections.
  static Poco::Net::Session::Ptr SessionOf(Poco::Net::StreamSocket& secured);
  // "TLSv1.3 (TLS_AES_256_GCM_SHA384)", for the trace.
  static std::string Describe(Poco::Net::StreamSocket& secured);

 private:
  Poco::Net::Context::Ptr context_;
};
