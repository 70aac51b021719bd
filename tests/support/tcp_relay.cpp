/*
 * Accepts connections on a loopback port and copies bytes both ways between each one and a fresh
 * connection to the target, with one accepting thread and a further thread per connection. Each
 * turn of the copying loop first checks whether the fault is due, then looks at the client, then
 * at the server. The destructor raises closing_, which the loops poll, and then joins; struck_ is
 * set by the first connection's thread and read by the owner.
 */
#include "support/tcp_relay.h"

#include <chrono>
#include <thread>
#include <vector>

namespace test_support {

namespace {

constexpr std::chrono::milliseconds kSlice(50);
constexpr auto kIdleLimit = std::chrono::seconds(20);

}  // namespace

// The thread starts in the initialiser list; thread_ is the last member declared, so the members
// Serve reads are already set up.
TcpRelay::TcpRelay(std::uint16_t targetPort, std::string afterLine, std::string injected)
    : port_(listener_.Port()),
      afterLine_(std::move(afterLine)),
      injected_(std::move(injected)),
      thread_([this, targetPort] { Serve(targetPort); }) {}

TcpRelay::TcpRelay(std::uint16_t targetPort, Fault fault, std::size_t afterClientBytes)
    : port_(listener_.Port()),
      fault_(fault),
      afterClientBytes_(afterClientBytes),
      thread_([this, targetPort] { Serve(targetPort); }) {}

TcpRelay::TcpRelay(std::uint16_t targetPort, Fault fault, std::string atCommand)
    : port_(listener_.Port()),
      fault_(fault),
      atCommand_(std::move(atCommand)),
      thread_([this, targetPort] { Serve(targetPort); }) {}

TcpRelay::TcpRelay(std::uint16_t targetPort, Fault fault, std::function<bool()> reached)
    : port_(listener_.Port()),
      fault_(fault),
      reached_(std::move(reached)),
      thread_([this, targetPort] { Serve(targetPort); }) {}

TcpRelay::~TcpRelay() {
  closing_ = true;
  thread_.join();
}

void TcpRelay::Serve(std::uint16_t targetPort) {
  std::vector<std::thread> relays;
  // The limit counts from the latest accepted connection: after 20 seconds without a new one
  // accepting stops, while relays already running go on.
  auto until = std::chrono::steady_clock::now() + kIdleLimit;
  while (!closing_ && std::chrono::steady_clock::now() < until) {
    if (!listener_.Readable(kSlice)) continue;
    TestSocket client = listener_.Accept();
    const bool first = relays.empty();
    relays.emplace_back([this, client, targetPort, first]() mutable { Relay(client, targetPort, first); });
    until = std::chrono::steady_clock::now() + kIdleLimit;
  }
  for (auto& relay : relays) relay.join();
}

void TcpRelay::Relay(TestSocket client, std::uint16_t targetPort, bool first) {
  if (!first) std::this_thread::sleep_for(laterDelay_);
  TestSocket server;
  try {
    server = TestSocket::ConnectTo(targetPort);
  } catch (...) {
    return;
  }
  // Only the first connection meets the relay's injection or fault; later ones pass whole.
  std::string held;  // the server's text, until the line to inject after has passed
  // True means nothing is left to insert, so server bytes pass at once instead of being held for
  // whole lines.
  bool injected = !first || fault_.has_value();
  std::string bytes;
  std::size_t fromClient = 0;
  std::string clientLines;  // what the client sent, while a command is awaited
  while (!closing_) {
    // The count is checked after a chunk was forwarded: with a limit of 100, two chunks of 60 both
    // reach the server and the fault strikes at 120.
    const bool due = atCommand_.empty() && !reached_ ? fromClient > afterClientBytes_ : struck_.load();
    if (first && fault_ && due) {
      struck_ = true;
      if (*fault_ == Fault::Cut) {
        client.ResetOnClose();
        server.ResetOnClose();
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      continue;
    }
    if (client.Readable(kSlice)) {
      bytes.clear();
      if (!client.ReceiveAppending(bytes) || !server.SendAll(bytes)) break;
      fromClient += bytes.size();
      if (first && !atCommand_.empty() && !struck_) {
        clientLines += bytes;
        // The scan starts over from the first line, so a command split into "RE" and "TR a\r\n" is
        // found once its line end arrives.
        for (std::size_t start = 0, end; (end = clientLines.find("\r\n", start)) != std::string::npos; start = end + 2) {
          if (clientLines.compare(start, atCommand_.size(), atCommand_) == 0) struck_ = true;
        }
        if (struck_) continue;  // its reply must not pass
      }
    }
    if (server.Readable(kSlice)) {
      if (first && reached_ && !struck_ && reached_()) {
        struck_ = true;
        continue;  // what the server has to send now must not pass
      }
      bytes.clear();
      if (!server.ReceiveAppending(bytes)) break;
      if (injected) {
        if (!client.SendAll(bytes)) break;
        continue;
      }
      held += bytes;
      for (std::size_t start = 0, end; (end = held.find("\r\n", start)) != std::string::npos; start = end + 2) {
        if (held.compare(start, afterLine_.size(), afterLine_) != 0) continue;
        held.insert(end + 2, injected_);
        injected = true;
        break;
      }
      // Until the insertion only whole lines leave: of "220 a\r\n23", 7 bytes go and "23" waits,
      // since it may begin the line to match.
      const std::size_t ready = injected ? held.size() : held.rfind("\r\n") == std::string::npos ? 0 : held.rfind("\r\n") + 2;
      if (!client.SendAll(held.substr(0, ready))) break;
      held.erase(0, ready);
    }
  }
}

}  // namespace test_support
