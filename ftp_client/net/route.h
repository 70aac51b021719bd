#pragma once
// How a backend's TCP connections are made: straight to the server (ConnectTcp: every
// address in turn within one deadline), or through a proxy as a stage on that same connect:
// the proxy reached by ConnectTcp, then its handshake (parse/proxy_handshake.h) sent and its
// answer read within the same deadline, so that the connect timeout covers the connection
// to the proxy, its handshake and its reply. The socket handed back is the tunnel: what
// comes through it from then on is the server's.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ftp_client/layer/internet_waits.h"
#include "ftp_client/layer/proxy_settings.h"
#include "ftp_client/net/sockets.h"

namespace ftp_client::net {

// Where a connection goes.
struct Destination {
  std::string host;                 // as named: a name, or an IP address as text
  std::uint16_t port = 0;
  std::vector<Endpoint> addresses;  // tried in turn; none: the proxy resolves `host`
  // The same place on another port (a passive data connection).
  Destination OnPort(std::uint16_t other) const;
};

class Route {
 public:
  Route() = default;  // straight to the server
  explicit Route(std::optional<layer::ProxySettings> proxy) : proxy_(std::move(proxy)) {}
  bool Direct() const { return !proxy_; }

  // host:port as this route reaches it: an IP address as the system reads it, or a name
  // resolved here (12007 when it cannot be), except through a proxy that resolves names
  // itself (socks5h, http), which is given the name.
  Destination To(const std::string& host, std::uint16_t port) const;
  // A connection to `to` within `end`; `reached`, when given, is told where it went: the one
  // address reached, or the name the proxy was given. Throws InternetFailure: straight to the
  // server 12029, 12002 or 12017; through the proxy 12916 to 12919, with what the proxy
  // answered as the failure's detail (a proxy that refuses one address is asked for the
  // next), or 12017.
  SocketHandle Connect(const Destination& to, const layer::InternetWaits& waits, layer::SteadyTime end,
                       Destination* reached = nullptr) const;

 private:
  std::optional<layer::ProxySettings> proxy_;
};

}  // namespace ftp_client::net
