#pragma once
// Ports on 127.0.0.1 for the servers the tests start as processes of their own.
#include <cstdint>

namespace test_support {

// A port nobody listens on just now.
std::uint16_t FreeLoopbackPort();
// Whether something accepts connections on the port within a few seconds.
bool ListensSoon(std::uint16_t port);

}  // namespace test_support
