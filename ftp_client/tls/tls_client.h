#pragma once
// Explicit TLS on our own sockets, implemented by a module of its own (tls/): the only code
// that links the TLS library, loaded the first time a connection asks for TLS, so that plain
// FTP never pays for it. The peer is checked by the TLS library itself on every handshake:
// its certificate must chain to the trusted roots and name the host asked for (an IP address
// only by an IP address entry, a DNS name only by a DNS entry, no partial wildcards, never
// the subject's common name). A data connection counts only when it resumed the control
// connection's session or shows the control connection's very certificate (or its key).
// Records that carry no data (key updates, requests for a new handshake) come back to the
// caller as a wait, so that no flood of them holds a call inside the library.
//
// Nothing here blocks or throws: each call does what the socket allows now and says what it
// waits for; the caller waits (within its own deadline) and calls again.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

// The codes a failure carries are the layer's: the module knows them through this header.
#include "ftp_client/layer/internet_error_codes.h"

namespace ftp_client::tls {

// Raised whenever this interface changes: the loader refuses a module built for another.
inline constexpr int kTlsInterfaceVersion = 4;

struct TlsProgress {
  enum class State {
    Done,       // finished; `bytes` moved by a read or write
    WantRead,   // call again once the socket can be read
    WantWrite,  // call again once the socket can be written
    Ended,      // the peer ended the stream in good order (close_notify)
    Failed,     // `error` holds the layer's error code
  };
  State state = State::Failed;
  std::size_t bytes = 0;
  std::uint32_t error = 0;
};

class TlsStream {
 public:
  virtual ~TlsStream() = default;
  // Done once the handshake is finished and the peer proven; Failed with 12045 (not trusted,
  // or a data connection that is not the control connection's server's),
  // 12038 (names another host), 12037 (out of date) or 12905 (any other failure).
  virtual TlsProgress Handshake() noexcept = 0;
  // Done with at least one byte; a stream cut off without close_notify is Failed (12030).
  virtual TlsProgress Read(char* buffer, std::size_t size) noexcept = 0;
  // Done with at least one byte written.
  virtual TlsProgress Write(const char* data, std::size_t size) noexcept = 0;
  // Sends close_notify; the peer's own is not waited for.
  virtual TlsProgress Shutdown() noexcept = 0;
  // The stream ends without close_notify, whatever comes next: what was sent is not whole,
  // and the peer must not take it for whole. Its session may still be resumed.
  virtual void Abandon() noexcept = 0;
  // Bytes already received and decrypted, waiting to be read.
  virtual std::size_t Buffered() noexcept = 0;
  // "TLSv1.3 (TLS_AES_256_GCM_SHA384)", for the trace.
  virtual std::string Describe() = 0;
};

class TlsClient {
 public:
  virtual ~TlsClient() = default;
  // A stream over a connected, non-blocking socket (its descriptor), its handshake not begun,
  // for the server named `host`: a DNS name, checked and sent as the server name, unless
  // `address` holds the IP address (4 or 16 bytes, network order) that the host was read as
  // and connected to, which is then the name checked. A data connection passes the control
  // connection's stream, whose session it resumes and whose server it must be. Null when it
  // cannot be made.
  virtual std::unique_ptr<TlsStream> Start(std::intptr_t socket, const std::string& host, const std::string& address,
                                           TlsStream* resumeFrom) noexcept = 0;
};

// A client that trusts the PEM certificates in `trustedPem` (the system's roots when it is
// empty), the module loaded once per process. Throws InternetFailure: 12904 when `trustedPem`
// is not certificates through to its end, 12906 when the module is missing, of another
// interface, or makes no client.
std::unique_ptr<TlsClient> MakeTlsClient(const std::string& trustedPem);

}  // namespace ftp_client::tls

// The module's entry points, found by name. Neither lets an exception out.
extern "C" int ZanthTlsInterfaceVersion() noexcept;
// Null on failure, with the layer's error code in *error.
extern "C" ftp_client::tls::TlsClient* ZanthMakeTlsClient(const char* trustedPem, std::size_t size,
                                                           std::uint32_t* error) noexcept;
