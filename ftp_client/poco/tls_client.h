#pragma once
// Explicit TLS on our own sockets: the server's certificate is checked against the system's
// roots (or a PEM file of our own) and against the host name the connection was asked for;
// data connections resume the control connection's session, as many servers require.
//
// The implementation (Poco NetSSL over OpenSSL) is a module of its own, libzanth_tls.so,
// loaded the first time TLS is asked for: plain FTP never loads the TLS libraries, whose
// start-up costs every process about 3.5 MiB.
#include <Poco/Net/StreamSocket.h>

#include <memory>
#include <string>

namespace ftp_client::poco {

class TlsClient {
 public:
  virtual ~TlsClient() = default;

  // TLS over a connected socket, the handshake made and the certificate checked for `host`;
  // with `resumeFrom` (a data connection's control socket, itself secured) its session is
  // resumed. Throws InternetFailure: 12045 not trusted, 12038 another host's, 12037 out of
  // date, 12905 the handshake failed, 12002 it timed out.
  virtual Poco::Net::StreamSocket Secure(const Poco::Net::StreamSocket& plain, const std::string& host,
                                         const Poco::Net::StreamSocket* resumeFrom = nullptr) = 0;
  // "TLSv1.3 (TLS_AES_256_GCM_SHA384)", for the trace.
  virtual std::string Describe(const Poco::Net::StreamSocket& secured) = 0;
};

// Loads the module once per process. Throws InternetFailure: 12904 when the file of trusted
// certificates cannot be read, 12906 when the module cannot be loaded.
std::unique_ptr<TlsClient> MakeTlsClient(const std::string& trustedCertificates);


}  // namespace ftp_client::poco

// The module's one entry point, found by name.
extern "C" ftp_client::poco::TlsClient* ZanthMakeTlsClient(const char* trustedCertificates);
