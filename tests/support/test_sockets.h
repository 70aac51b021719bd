#pragma once
// Blocking sockets for the tests' own servers and clients, over the socket room's calls: a
// connection shared by its copies (closed with the last of them, or by Close), and a
// listener on 127.0.0.1. Waits have no limit unless one is set.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "ftp_client/net/sockets.h"

namespace test_support {

class TestSocket {
 public:
  TestSocket() = default;
  // Takes a connected socket.
  explicit TestSocket(ftp_client::net::SocketHandle handle);
  // A connection to 127.0.0.1:port; throws std::runtime_error when nobody listens there.
  static TestSocket ConnectTo(std::uint16_t port);

  bool Valid() const;
  ftp_client::net::SocketHandle Handle() const;
  void SetReceiveTimeout(std::chrono::milliseconds timeout);
  void SetSendTimeout(std::chrono::milliseconds timeout);
  // Bytes received (at least one); 0 once the peer ended the stream; -1 when the connection
  // failed or the receive timeout passed.
  int Receive(char* buffer, std::size_t size);
  // Appends what arrives (at least one byte) to `bytes`; false once the peer ended the stream
  // or the connection failed.
  bool ReceiveAppending(std::string& bytes);
  // Bytes sent (at least one); -1 when the connection failed or the send timeout passed.
  int Send(const char* data, std::size_t size);
  bool SendAll(std::string_view bytes);
  // Whether something (bytes or the end) can be received within `wait`.
  bool Readable(std::chrono::milliseconds wait) const;
  // Our end of the stream (FIN); both directions.
  void ShutDownSending();
  void ShutDown();
  // Closing will reset the connection (RST).
  void ResetOnClose();
  void Close();
  std::uint16_t LocalPort() const;

 private:
  struct Shared;
  std::shared_ptr<Shared> shared_;
};

class TestListener {
 public:
  explicit TestListener(int backlog = 4);
  ~TestListener();
  TestListener(const TestListener&) = delete;
  TestListener& operator=(const TestListener&) = delete;

  std::uint16_t Port() const { return port_; }
  // Whether a connection waits to be accepted within `wait`.
  bool Readable(std::chrono::milliseconds wait) const;
  // The next connection; an invalid socket when none came within `wait` (none: no limit).
  TestSocket Accept(std::optional<std::chrono::milliseconds> wait = std::nullopt);

 private:
  ftp_client::net::SocketHandle socket_;
  std::uint16_t port_ = 0;
};

}  // namespace test_support
