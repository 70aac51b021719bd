#include "support/tcp_relay.h"

#include <Poco/Net/StreamSocket.h>

#include <chrono>
#include <thread>
#include <vector>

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
    : listener_(SocketAddress("127.0.0.1", 0), 8),
      port_(listener_.address().port()),
      afterLine_(std::move(afterLine)),
      injected_(std::move(injected)),
      thread_([this, targetPort] { Serve(targetPort); }) {}

TcpRelay::TcpRelay(std::uint16_t targetPort, Fault fault, std::size_t afterClientBytes)
    : listener_(SocketAddress("127.0.0.1", 0), 8),
      port_(listener_.address().port()),
      fault_(fault),
      afterClientBytes_(afterClientBytes),
      thread_([this, targetPort] { Serve(targetPort); }) {}

TcpRelay::TcpRelay(std::uint16_t targetPort, Fault fault, std::string atCommand)
    : listener_(SocketAddress("127.0.0.1", 0), 8),
      port_(listener_.address().port()),
      fault_(fault),
      atCommand_(std::move(atCommand)),
      thread_([this, targetPort] { Serve(targetPort); }) {}

TcpRelay::~TcpRelay() {
  closing_ = true;
  thread_.join();
}

void TcpRelay::Serve(std::uint16_t targetPort) {
  std::vector<std::thread> relays;
  auto until = std::chrono::steady_clock::now() + kIdleLimit;
  while (!closing_ && std::chrono::steady_clock::now() < until) {
    if (!listener_.poll(kSlice, Socket::SELECT_READ)) continue;
    StreamSocket client = listener_.acceptConnection();
    const bool first = relays.empty();
    relays.emplace_back([this, client, targetPort, first]() mutable { Relay(client, targetPort, first); });
    until = std::chrono::steady_clock::now() + kIdleLimit;
  }
  for (auto& relay : relays) relay.join();
}

void TcpRelay::Relay(StreamSocket client, std::uint16_t targetPort, bool first) {
  StreamSocket server;
  try {
    server.connect(SocketAddress("127.0.0.1", targetPort));
  } catch (...) {
    return;
  }
  // Only the first connection meets the relay's injection or fault; later ones pass whole.
  std::string held;  // the server's text, until the line to inject after has passed
  bool injected = !first || fault_.has_value();
  std::string bytes;
  std::size_t fromClient = 0;
  std::string clientLines;  // what the client sent, while a command is awaited
  while (!closing_) {
    const bool due = atCommand_.empty() ? fromClient > afterClientBytes_ : struck_.load();
    if (first && fault_ && due) {
      struck_ = true;
      if (*fault_ == Fault::Cut) {
        client.setLinger(true, 0);
        server.setLinger(true, 0);
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      continue;
    }
    if (client.poll(kSlice, Socket::SELECT_READ)) {
      if (!ReceiveSome(client, bytes) || !SendAll(server, bytes)) break;
      fromClient += bytes.size();
      if (first && !atCommand_.empty() && !struck_) {
        clientLines += bytes;
        for (std::size_t start = 0, end; (end = clientLines.find("\r\n", start)) != std::string::npos; start = end + 2) {
          if (clientLines.compare(start, atCommand_.size(), atCommand_) == 0) struck_ = true;
        }
        if (struck_) continue;  // its reply must not pass
      }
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
