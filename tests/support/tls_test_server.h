#pragma once
// The server's side of TLS for scripted servers, over sockets the script holds: handshakes
// and records whose bytes can be trickled out one at a time, a server name heard, a
// renegotiation asked for, a stream cut off without close_notify.
#include <chrono>
#include <memory>
#include <mutex>
#include <string>

#include "support/test_certificates.h"
#include "support/test_sockets.h"

typedef struct ssl_ctx_st SSL_CTX;
typedef struct ssl_st SSL;

namespace test_support {

class ServerTlsStream;

class ServerTls {
 public:
  struct Options {
    int maxVersion = 0;           // e.g. TLS1_2_VERSION; 0: the library's highest
    std::string ciphers;          // the TLS 1.2 cipher list; empty: the library's own
    bool resumption = true;       // sessions of this server may be resumed
    int dhBits = 0;               // 1024: DHE over a 1024-bit group (RFC 5114); 0: the library's choice
  };

  explicit ServerTls(const TestAuthority::Issued& certificate) : ServerTls(certificate, Options()) {}
  ServerTls(const TestAuthority::Issued& certificate, const Options& options);
  ~ServerTls();
  ServerTls(const ServerTls&) = delete;
  ServerTls& operator=(const ServerTls&) = delete;

  // The handshake over `socket`; null when the client failed it or went away. With
  // `trickle`, the server's bytes go out one at a time, that far apart.
  std::unique_ptr<ServerTlsStream> Accept(TestSocket& socket,
                                          std::chrono::milliseconds trickle = std::chrono::milliseconds(0));
  // The server name the last client asked for; empty when it sent none.
  std::string LastServerName() const;

 private:
  SSL_CTX* context_ = nullptr;
  mutable std::mutex mutex_;
  std::string serverName_;
  friend int HeardServerName(SSL*, int*, void*);
};

class ServerTlsStream {
 public:
  ServerTlsStream(SSL* ssl, TestSocket& socket);
  ~ServerTlsStream();
  ServerTlsStream(const ServerTlsStream&) = delete;
  ServerTlsStream& operator=(const ServerTlsStream&) = delete;

  // The handshake's part of the server; false when it failed.
  bool Handshake(std::chrono::milliseconds trickle);
  // Sends bytes inside TLS, trickled as asked; false when the client has gone.
  bool Send(const std::string& bytes, std::chrono::milliseconds trickle = std::chrono::milliseconds(0));
  // What the client sent next; empty when it has gone or ended the stream.
  std::string Receive();
  // Everything the client sends until it ends the stream.
  std::string ReceiveAll();
  // close_notify, then the end of the connection.
  void Close();
  // The end of the connection without close_notify, as an attacker cutting it off would.
  void Cut();
  // Asks the client for a new handshake; true when the client took part in one.
  bool Renegotiate();
  // Records that are no data, sent again and again for `limit` or until the client has gone;
  // what the client answers is read and thrown away, so that nothing ever waits for room.
  enum class PostHandshake { KeyUpdate, HelloRequest };
  void Flood(PostHandshake record, std::chrono::milliseconds limit);
  // Whether the client ended its side with close_notify (after Receive or ReceiveAll).
  bool PeerEndedInGoodOrder() const;
  bool Resumed() const;
  TestSocket& Socket() { return socket_; }

 private:
  // Sends what the TLS library has written, trickled as asked; false when the client has gone.
  bool Flush(std::chrono::milliseconds trickle);
  // Hands what the socket received to the TLS library; false when the client has gone.
  bool Fill();

  SSL* ssl_;
  TestSocket socket_;
};

}  // namespace test_support
