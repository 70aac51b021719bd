// What sockets do alike on both platforms: the one TCP connect, over the seam's single
// attempt (ConnectTo), and an endpoint's text.
#include "ftp_client/net/sockets.h"

namespace ftp_client::net {

std::string EndpointText(const Endpoint& endpoint) {
  const std::string host = HostText(endpoint);
  return (endpoint.IsV6() ? "[" + host + "]" : host) + ":" + std::to_string(endpoint.port);
}

SocketHandle ConnectTcp(const std::vector<Endpoint>& addresses, const layer::InternetWaits& waits,
                        layer::SteadyTime end) {
  // A refusal or a timeout names what was tried: a name may resolve elsewhere than meant.
  std::string tried;
  for (const Endpoint& address : addresses) {
    tried += (tried.empty() ? "tried " : ", ") + EndpointText(address);
    try {
      if (const std::optional<SocketHandle> socket = ConnectTo(address, waits, end)) return *socket;
    } catch (const layer::InternetFailure& failure) {
      if (failure.Code() == layer::kErrorTimeout) throw failure.WithDetail(tried);
      throw;
    }
  }
  throw layer::InternetFailure(layer::kErrorCannotConnect, "connection refused", tried);
}

SocketHandle ConnectTcp(const std::string& host, std::uint16_t port, const layer::InternetWaits& waits,
                        layer::SteadyTime end) {
  return ConnectTcp(Resolve(host, port), waits, end);
}

}  // namespace ftp_client::net
