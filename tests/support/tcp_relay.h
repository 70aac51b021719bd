#pragma once
// A relay between the client and a real server on loopback, standing where an attacker on
// the network path stands: it can slip bytes of its own in after a line the server sends.
// It serves one client connection for as long as the object lives.
#include <Poco/Net/ServerSocket.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

namespace test_support {

class TcpRelay {
 public:
  // Relays to 127.0.0.1:targetPort; right after the first line from the server that starts
  // with `afterLine`, and in the same write, sends `injected` as if the server had.
  TcpRelay(std::uint16_t targetPort, std::string afterLine, std::string injected);
  ~TcpRelay();
  TcpRelay(const TcpRelay&) = delete;
  TcpRelay& operator=(const TcpRelay&) = delete;

  std::string Address() const { return "127.0.0.1:" + std::to_string(port_); }

 private:
  void Serve(std::uint16_t targetPort);

  Poco::Net::ServerSocket listener_;
  std::uint16_t port_;
  std::string afterLine_;
  std::string injected_;
  std::atomic<bool> closing_{false};
  std::thread thread_;
};

}  // namespace test_support
