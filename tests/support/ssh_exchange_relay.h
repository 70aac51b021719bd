#pragma once
// A relay between the client and an SSH server on loopback that reads the server's side of
// the key exchange, which SSH sends in clear (its version line, then packets up to NEWKEYS),
// and stalls its first connection, both ways and left open, once the server's first packet
// of a chosen message type has passed whole. Where it stalls is decided by what the server
// sent, never by how the server's writes or the kernel happened to cut it.
#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

#include "support/test_sockets.h"

namespace test_support {

class SshExchangeRelay {
 public:
  // SSH message types of the key exchange (RFC 4253, RFC 5656).
  static constexpr unsigned char kKexInit = 20;
  static constexpr unsigned char kNewKeys = 21;
  static constexpr unsigned char kEcdhReply = 31;

  SshExchangeRelay(std::uint16_t targetPort, unsigned char stallAfter);
  ~SshExchangeRelay();
  SshExchangeRelay(const SshExchangeRelay&) = delete;
  SshExchangeRelay& operator=(const SshExchangeRelay&) = delete;

  std::string Address() const { return "127.0.0.1:" + std::to_string(port_); }
  // Whether the chosen packet has passed (and the connection stalls).
  bool Struck() const { return struck_; }

 private:
  void Serve(std::uint16_t targetPort);
  // Passes on what of the server's text is whole, up to the chosen packet.
  void PassWhole(std::string& pending, TestSocket& client);

  TestListener listener_{1};
  std::uint16_t port_;
  unsigned char stallAfter_;
  bool versionPassed_ = false;
  bool clear_ = true;  // until the server's NEWKEYS: after it the packets are encrypted
  std::atomic<bool> struck_{false};
  std::atomic<bool> closing_{false};
  std::thread thread_;
};

}  // namespace test_support
