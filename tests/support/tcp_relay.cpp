#include "support/tcp_relay.h"

#include <Poco/Net/StreamSocket.h>

#include <chrono>

namespace test_support {

using Poco::Net::Socket;
using Poco::Net::SocketAddress;
using Poco::Net::StreamSocket;

namespace {

const Poco::Timespan kSlice(0, 50000);
constexpr auto kIdleLimit = std::chrono::seconds(20);

bool SendAll(StreamSocket& socket, const std::string& bytes) {
  try {
    for (std::size_t sent = 0; sent < bytes.size();) {
      sent += static_cast<std::size_t>(socket.sendBytes(bytes.data() + sent, static_cast<int>(bytes.size() - sent)));
    }
    return true;
  } catch (...) {
    return false;
  }
}

// What one side has sent now; false when it has gone.
bool ReceiveSome(StreamSocket& socket, std::string& bytes) {
  char block[16384];
  try {
    const int n = socket.receiveBytes(block, sizeof block);
    if (n <= 0) return false;
    bytes.assign(block, static_cast<std::size_t>(n));
    return true;
  } catch (...) {
    return false;
  }
}

}  // namespace

TcpRelay::TcpRelay(std::uint16_t targetPort, std::string afterLine, std::string injected)
    : listener_(SocketAddress("127.0.0.1", 0), 1),
      port_(listener_.address().port()),
      afterLine_(std::move(afterLine)),
      injected_(std::move(injected)),
      thread_([this, targetPort] { Serve(targetPort); }) {}

TcpRelay::~TcpRelay() {
  closing_ = true;
  thread_.join();
}

void TcpRelay::Serve(std::uint16_t targetPort) {
  const auto until = std::chrono::steady_clock::now() + kIdleLimit;
  while (!listener_.poll(kSlice, Socket::SELECT_READ)) {
    if (closing_ || std::chrono::steady_clock::now() > until) return;
  }
  StreamSocket client = listener_.acceptConnection();
  StreamSocket server(SocketAddress("127.0.0.1", targetPort));
  std::string held;  // the server's text, until the line to inject after has passed
  bool injected = false;
  std::string bytes;
  while (!closing_) {
    if (client.poll(kSlice, Socket::SELECT_READ)) {
      if (!ReceiveSome(client, bytes) || !SendAll(server, bytes)) break;
    }
    if (server.poll(kSlice, Socket::SELECT_READ)) {
      if (!ReceiveSome(server, bytes)) break;
      if (injected) {
        if (!SendAll(client, bytes)) break;
        continue;
      }
      held += bytes;
      for (std::size_t start = 0, end; (end = held.find("\r\n", start)) != std::string::npos; start = end + 2) {
        if (held.compare(start, afterLine_.size(), afterLine_) != 0) continue;
        held.insert(end + 2, injected_);
        injected = true;
        break;
      }
      const std::size_t ready = injected ? held.size() : held.rfind("\r\n") == std::string::npos ? 0 : held.rfind("\r\n") + 2;
      if (!SendAll(client, held.substr(0, ready))) break;
      held.erase(0, ready);
    }
  }
}

}  // namespace test_support
