/*
 * Takes a port number from a short-lived listener, and polls a port by trying to connect to it.
 */
#include "support/loopback_ports.h"

#include <chrono>
#include <thread>

#include "support/test_sockets.h"

namespace test_support {

std::uint16_t FreeLoopbackPort() {
  TestListener probe;
  return probe.Port();
}

bool ListensSoon(std::uint16_t port) {
  // 250 pauses of 20 ms make about five seconds.
  for (int i = 0; i < 250; ++i) {
    try {
      TestSocket::ConnectTo(port);
      return true;
    } catch (...) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  return false;
}

}  // namespace test_support
