#pragma once
// A relay between the client and a real server on loopback, standing where an attacker or a
// failing network on the path stands: it can slip bytes of its own in after a line the
// server sends, or stall or cut the connection once the client has sent so much. Its first
// client connection meets the injection or the fault (after so many bytes, at a command the
// client sends, or once the server's side shows a state); later ones are relayed as they are.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <thread>

#include "support/test_sockets.h"

namespace test_support {

class TcpRelay {
 public:
  // Relays to 127.0.0.1:targetPort; right after the first line from the server that starts
  // with `afterLine`, and in the same write, sends `injected` as if the server had.
  TcpRelay(std::uint16_t targetPort, std::string afterLine, std::string injected);
  // What happens once the client has sent more than so many bytes: nothing more passes
  // either way and both connections stay open (Stall), or both are reset (Cut).
  enum class Fault { Stall, Cut };
  TcpRelay(std::uint16_t targetPort, Fault fault, std::size_t afterClientBytes);
  // The same fault once the client's first line that starts with `atCommand` has passed to
  // the server (which carries it out): its reply is held (Stall) or both connections reset.
  TcpRelay(std::uint16_t targetPort, Fault fault, std::string atCommand);
  // The same fault once `reached` holds when the server has more to send: what the server sent
  // then, the reply to the step that brought it about, never passes. For an encrypted protocol,
  // where no command can be read, `reached` looks at what the server holds (its files, say),
  // since a server acts on a request before it answers it.
  TcpRelay(std::uint16_t targetPort, Fault fault, std::function<bool()> reached);
  // Connections after the first reach the server only after `delay`, as a slow network's
  // would (set before the client connects).
  void DelayLaterConnections(std::chrono::milliseconds delay) { laterDelay_ = delay; }
  // Whether the fault has struck.
  bool Struck() const { return struck_; }
  ~TcpRelay();
  TcpRelay(const TcpRelay&) = delete;
  TcpRelay& operator=(const TcpRelay&) = delete;

  std::string Address() const { return "127.0.0.1:" + std::to_string(port_); }

 private:
  void Serve(std::uint16_t targetPort);
  void Relay(TestSocket client, std::uint16_t targetPort, bool first);

  TestListener listener_{8};
  std::uint16_t port_;
  std::string afterLine_;
  std::string injected_;
  std::optional<Fault> fault_;
  std::size_t afterClientBytes_ = 0;
  std::string atCommand_;
  std::function<bool()> reached_;
  std::chrono::milliseconds laterDelay_{0};
  std::atomic<bool> struck_{false};
  std::atomic<bool> closing_{false};
  std::thread thread_;
};

}  // namespace test_support
