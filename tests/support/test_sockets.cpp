/*
 * Gives blocking calls with optional time limits on top of socket calls that return at once.
 * Receive and Send try the call first, wait in ReadyWithin only when it yields nothing, and then
 * try again; an InternetFailure on the way becomes -1. Copies of a TestSocket point to one Shared,
 * so a timeout set or a Close made through one copy holds for the others too. TestListener owns
 * its own handle and hands out accepted connections as independent sockets.
 */
#include "support/test_sockets.h"

#include <stdexcept>

namespace test_support {

namespace net = ftp_client::net;
using std::chrono::milliseconds;

namespace {

constexpr milliseconds kSlice(200);

net::Endpoint Loopback(std::uint16_t port) { return *net::ParseIpAddress("127.0.0.1", port); }

// Whether the socket is ready as asked before `timeout` passes (none: no limit).
bool ReadyWithin(net::SocketHandle socket, bool forReading, std::optional<milliseconds> timeout) {
  const auto end = std::chrono::steady_clock::now() + timeout.value_or(milliseconds(0));
  for (;;) {
    milliseconds wait = kSlice;
    if (timeout) {
      const auto left = std::chrono::duration_cast<milliseconds>(end - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      // Waiting goes in slices of at most 200 ms, the last one cut to what is left: 450 ms becomes
      // about 200, 200 and 50.
      wait = std::min(wait, left);
    }
    if (net::SocketReady(socket, forReading, !forReading, wait)) return true;
  }
}

}  // namespace

// Owns the handle. After Close it holds kNoSocket, which keeps the destructor from closing the
// same handle twice.
struct TestSocket::Shared {
  explicit Shared(net::SocketHandle s) : handle(s) {}
  ~Shared() {
    if (handle != net::kNoSocket) net::CloseSocket(handle);
  }
  net::SocketHandle handle;
  std::optional<milliseconds> receiveTimeout;
  std::optional<milliseconds> sendTimeout;
};

TestSocket::TestSocket(net::SocketHandle handle) : shared_(std::make_shared<Shared>(handle)) {}

TestSocket TestSocket::ConnectTo(std::uint16_t port) {
  net::PrepareSockets();
  ftp_client::layer::InternetWaits waits;
  // Any InternetFailure, whatever its cause, comes out as the same std::runtime_error, so callers
  // need to catch only that type.
  try {
    return TestSocket(net::ConnectTcp({Loopback(port)}, waits, waits.End(std::chrono::seconds(10))));
  } catch (const ftp_client::layer::InternetFailure&) {
    throw std::runtime_error("nobody listens on port " + std::to_string(port));
  }
}

bool TestSocket::Valid() const { return shared_ && shared_->handle != net::kNoSocket; }

net::SocketHandle TestSocket::Handle() const { return shared_ ? shared_->handle : net::kNoSocket; }

void TestSocket::SetReceiveTimeout(milliseconds timeout) {
  // A default-constructed socket has no Shared, so a timeout set on it is dropped.
  if (shared_) shared_->receiveTimeout = timeout;
}

void TestSocket::SetSendTimeout(milliseconds timeout) {
  if (shared_) shared_->sendTimeout = timeout;
}

int TestSocket::Receive(char* buffer, std::size_t size) {
  if (!Valid()) return -1;
  try {
    for (;;) {
      const std::optional<std::size_t> n = net::ReceiveArrived(shared_->handle, buffer, size, false);
      if (n) return static_cast<int>(*n);
      // The timeout bounds one wait, not the whole call: if the socket is reported ready but
      // yields nothing, the next wait starts with the full timeout again.
      if (!ReadyWithin(shared_->handle, true, shared_->receiveTimeout)) return -1;
    }
  } catch (const ftp_client::layer::InternetFailure&) {
    return -1;
  }
}

bool TestSocket::ReceiveAppending(std::string& bytes) {
  char block[16384];
  const int n = Receive(block, sizeof block);
  if (n <= 0) return false;
  bytes.append(block, static_cast<std::size_t>(n));
  return true;
}

int TestSocket::Send(const char* data, std::size_t size) {
  if (!Valid()) return -1;
  try {
    for (;;) {
      const std::optional<std::size_t> n = net::SendSome(shared_->handle, data, size);
      if (n) return static_cast<int>(*n);
      if (!ReadyWithin(shared_->handle, false, shared_->sendTimeout)) return -1;
    }
  } catch (const ftp_client::layer::InternetFailure&) {
    return -1;
  }
}

// One Send may take only part: if 4 of 10 bytes go, the next call starts at offset 4 with 6 left.
// On false, some bytes may already have been sent; empty input succeeds without touching the
// socket.
bool TestSocket::SendAll(std::string_view bytes) {
  for (std::size_t sent = 0; sent < bytes.size();) {
    const int n = Send(bytes.data() + sent, bytes.size() - sent);
    if (n <= 0) return false;
    sent += static_cast<std::size_t>(n);
  }
  return true;
}

bool TestSocket::Readable(milliseconds wait) const { return Valid() && net::SocketReady(shared_->handle, true, false, wait); }

void TestSocket::ShutDownSending() {
  if (Valid()) net::ShutDownSending(shared_->handle);
}

void TestSocket::ShutDown() {
  if (Valid()) net::ShutDownSocket(shared_->handle);
}

void TestSocket::ResetOnClose() {
  if (Valid()) net::ResetOnClose(shared_->handle);
}

void TestSocket::Close() {
  if (!Valid()) return;
  net::CloseSocket(shared_->handle);
  // Written into the shared state, so Valid turns false for every copy.
  shared_->handle = net::kNoSocket;
}

std::uint16_t TestSocket::LocalPort() const { return Valid() ? net::LocalEndpoint(shared_->handle).port : 0; }

// The comma makes PrepareSockets run before Listen. Port 0 lets the system pick a free port, which
// is then read back from the bound socket.
TestListener::TestListener(int backlog) : socket_((net::PrepareSockets(), net::Listen(Loopback(0), backlog))) {
  port_ = net::LocalEndpoint(socket_).port;
}

TestListener::~TestListener() { net::CloseSocket(socket_); }

bool TestListener::Readable(milliseconds wait) const { return net::SocketReady(socket_, true, false, wait); }

TestSocket TestListener::Accept(std::optional<milliseconds> wait) {
  if (!ReadyWithin(socket_, true, wait)) return TestSocket();
  net::Endpoint peer;
  // Even after readiness there may be nothing to accept; the caller then gets an invalid socket,
  // just as after a timeout.
  const std::optional<net::SocketHandle> accepted = net::AcceptArrived(socket_, peer);
  return accepted ? TestSocket(*accepted) : TestSocket();
}

}  // namespace test_support
