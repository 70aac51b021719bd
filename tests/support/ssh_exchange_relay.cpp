#include "support/ssh_exchange_relay.h"

#include <poll.h>

#include <chrono>
#include <string_view>

namespace test_support {

namespace {

constexpr std::chrono::milliseconds kSlice(50);
constexpr auto kAcceptLimit = std::chrono::seconds(20);
// An SSH packet: its length (4 bytes, not counting themselves), the padding's length, then
// the message type.
constexpr std::size_t kTypeAt = 5;

std::size_t PacketLength(const std::string& bytes) {
  std::size_t length = 0;
  for (std::size_t at = 0; at < 4; ++at) length = length << 8 | static_cast<unsigned char>(bytes[at]);
  return 4 + length;
}

}  // namespace

SshExchangeRelay::SshExchangeRelay(std::uint16_t targetPort, unsigned char stallAfter)
    : port_(listener_.Port()), stallAfter_(stallAfter), thread_([this, targetPort] { Serve(targetPort); }) {}

SshExchangeRelay::~SshExchangeRelay() {
  closing_ = true;
  thread_.join();
}

void SshExchangeRelay::PassWhole(std::string& pending, TestSocket& client) {
  for (;;) {
    std::size_t whole = 0;
    bool packet = false;  // one in clear, whose type can be read
    if (!versionPassed_) {
      const std::size_t lineEnd = pending.find('\n');
      if (lineEnd == std::string::npos) return;
      whole = lineEnd + 1;
      versionPassed_ = pending.compare(0, 4, "SSH-") == 0;
    } else if (!clear_) {
      if (pending.empty()) return;
      whole = pending.size();
    } else {
      if (pending.size() < 4 || PacketLength(pending) > pending.size()) return;
      whole = PacketLength(pending);
      packet = whole > kTypeAt;
    }
    const unsigned char type = packet ? static_cast<unsigned char>(pending[kTypeAt]) : 0;
    // Struck before the packet goes: the client may be done with it before this returns.
    if (packet && type == stallAfter_) struck_ = true;
    client.SendAll(std::string_view(pending).substr(0, whole));
    pending.erase(0, whole);
    if (struck_) return;
    if (packet && type == kNewKeys) clear_ = false;
  }
}

void SshExchangeRelay::Serve(std::uint16_t targetPort) {
  const auto until = std::chrono::steady_clock::now() + kAcceptLimit;
  while (!closing_ && !listener_.Readable(kSlice)) {
    if (std::chrono::steady_clock::now() > until) return;
  }
  if (closing_) return;
  TestSocket client = listener_.Accept();
  TestSocket server;
  try {
    server = TestSocket::ConnectTo(targetPort);
  } catch (...) {
    return;
  }
  std::string pending;
  std::string fromClient;
  while (!closing_) {
    if (struck_) {
      std::this_thread::sleep_for(kSlice);
      continue;
    }
    pollfd sides[2] = {{static_cast<int>(client.Handle()), POLLIN, 0}, {static_cast<int>(server.Handle()), POLLIN, 0}};
    if (poll(sides, 2, static_cast<int>(kSlice.count())) <= 0) continue;
    if (sides[0].revents != 0) {
      fromClient.clear();
      if (!client.ReceiveAppending(fromClient) || !server.SendAll(fromClient)) return;
    }
    if (sides[1].revents != 0) {
      if (!server.ReceiveAppending(pending)) return;
      PassWhole(pending, client);
    }
  }
}

}  // namespace test_support
