// What sockets do alike on both platforms: the one TCP connect, over the seam's single
// attempt (ConnectTo).
#include "ftp_client/net/sockets.h"

namespace ftp_client::net {

SocketHandle ConnectTcp(const std::vector<Endpoint>& addresses, const layer::InternetWaits& waits,
                        layer::SteadyTime end) {
  for (const Endpoint& address : addresses) {
    if (const std::optional<SocketHandle> socket = ConnectTo(address, waits, end)) return *socket;
  }
  throw layer::InternetFailure(layer::kErrorCannotConnect, "connection refused");
}

SocketHandle ConnectTcp(const std::string& host, std::uint16_t port, const layer::InternetWaits& waits,
                        layer::SteadyTime end) {
  return ConnectTcp(Resolve(host, port), waits, end);
}

}  // namespace ftp_client::net
