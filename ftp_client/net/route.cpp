#include "ftp_client/net/route.h"

#include <algorithm>

#include "ftp_client/layer/internet_error_codes.h"
#include "ftp_client/layer/internet_failure.h"
#include "ftp_client/parse/proxy_handshake.h"

namespace ftp_client::net {

namespace {

using layer::InternetFailure;
using layer::InternetWaits;
using layer::ProxySettings;
using layer::SteadyTime;
using parse::ProxyHandshake;

// The proxy's answer is looked at in blocks this large before the bytes that belong to it
// are taken from the socket.
constexpr std::size_t kAnswerBlock = 512;

// The proxy's failure: `code`, with "the proxy <url> <what>" as its detail.
[[noreturn]] void ProxyFailed(const ProxySettings& proxy, std::uint32_t code, const std::string& what) {
  throw InternetFailure(code, "proxy", "the proxy " + layer::ProxyUrl(proxy) + " " + what);
}

std::vector<Endpoint> AddressesOf(const std::string& host, std::uint16_t port) {
  if (const std::optional<Endpoint> literal = ParseIpAddress(host, port)) return {*literal};
  return Resolve(host, port);
}

SocketHandle ReachProxy(const ProxySettings& proxy, const InternetWaits& waits, SteadyTime end) {
  try {
    return ConnectTcp(AddressesOf(proxy.proxy.host, proxy.proxy.port), waits, end);
  } catch (const InternetFailure& failure) {
    switch (failure.Code()) {
      case layer::kErrorNameNotResolved:
        ProxyFailed(proxy, layer::kErrorProxyUnreachable, "could not be reached: its name could not be resolved");
      case layer::kErrorCannotConnect:
        ProxyFailed(proxy, layer::kErrorProxyUnreachable, "could not be reached: it refused the connection");
      case layer::kErrorTimeout:
        ProxyFailed(proxy, layer::kErrorProxyUnreachable, "could not be reached within the connect timeout");
      default: throw;
    }
  }
}

// The handshake on the connection to the proxy: what is due sent, and the proxy's answers
// read from what has arrived, looked at first and only then taken from the socket as far as
// they go, so that not a byte of the server's is taken with them.
class Tunnel {
 public:
  Tunnel(SocketHandle socket, const ProxySettings& proxy, const InternetWaits& waits, SteadyTime end)
      : socket_(socket), proxy_(proxy), waits_(waits), end_(end) {}

  void Open(ProxyHandshake& handshake) {
    for (;;) {
      Send(handshake.TakeOutgoing());
      if (handshake.State() != ProxyHandshake::Status::Waiting) break;
      const std::size_t arrived = Arrived();
      const std::size_t taken = handshake.Feed({block_, arrived});
      if (taken > 0) ReceiveArrived(socket_, block_, taken, false);
    }
    switch (handshake.State()) {
      case ProxyHandshake::Status::Open: return;
      case ProxyHandshake::Status::Refused: ProxyFailed(proxy_, layer::kErrorProxyRefused, handshake.Detail());
      case ProxyHandshake::Status::LoginRefused:
        ProxyFailed(proxy_, layer::kErrorProxyLoginRefused, handshake.Detail());
      default: ProxyFailed(proxy_, layer::kErrorProxyUnreadable, handshake.Detail());
    }
  }

 private:
  // Before each slice of a wait: a proxy that has not answered in time has not answered.
  void Check() const {
    try {
      waits_.Check(end_);
    } catch (const InternetFailure& failure) {
      if (failure.Code() != layer::kErrorTimeout) throw;
      ProxyFailed(proxy_, layer::kErrorProxyUnreachable, "did not answer within the connect timeout");
    }
  }

  [[noreturn]] void Lost() const {
    ProxyFailed(proxy_, layer::kErrorProxyUnreachable, "closed the connection before its answer was whole");
  }

  void Send(const std::string& bytes) {
    for (std::size_t sent = 0; sent < bytes.size();) {
      Check();
      std::optional<std::size_t> n;
      try {
        n = SendSome(socket_, bytes.data() + sent, bytes.size() - sent);
      } catch (const InternetFailure&) {
        Lost();
      }
      if (n) {
        sent += *n;
      } else {
        SocketReady(socket_, false, true, std::min(layer::TimeLeft(end_), layer::kWaitSlice));
      }
    }
  }

  // What has arrived, looked at and left in the socket; at least one byte.
  std::size_t Arrived() {
    for (;;) {
      Check();
      std::optional<std::size_t> n;
      try {
        n = ReceiveArrived(socket_, block_, sizeof block_, true);
      } catch (const InternetFailure&) {
        Lost();
      }
      if (n && *n == 0) Lost();
      if (n) return *n;
      SocketReady(socket_, true, false, std::min(layer::TimeLeft(end_), layer::kWaitSlice));
    }
  }

  SocketHandle socket_;
  const ProxySettings& proxy_;
  const InternetWaits& waits_;
  SteadyTime end_;
  char block_[kAnswerBlock];
};

std::unique_ptr<ProxyHandshake> HandshakeFor(const ProxySettings& proxy, const parse::TunnelTarget& target) {
  std::optional<parse::ProxyLogin> login;
  if (proxy.user) login = parse::ProxyLogin{*proxy.user, proxy.password};
  if (proxy.kind == ProxySettings::Kind::HttpConnect) {
    return parse::HttpConnectHandshake(target, login, layer::kMaxProxyAnswerBytes);
  }
  return parse::Socks5Handshake(target, login);
}

// A tunnel to each address in turn (to the name when there is none), each through a
// connection to the proxy of its own.
SocketHandle ThroughProxy(const ProxySettings& proxy, const Destination& to, const InternetWaits& waits,
                          SteadyTime end, Destination* reached) {
  if (to.addresses.empty() && proxy.kind != ProxySettings::Kind::HttpConnect &&
      to.host.size() > parse::kMaxSocksFieldBytes) {
    throw InternetFailure(layer::kErrorNameNotResolved, "a name longer than SOCKS5 carries");
  }
  const std::size_t tries = std::max<std::size_t>(to.addresses.size(), 1);
  for (std::size_t i = 0;; ++i) {
    parse::TunnelTarget target{to.host, {}, to.port};
    if (!to.addresses.empty()) target = {HostText(to.addresses[i]), to.addresses[i].AddressBytes(), to.port};
    const SocketHandle socket = ReachProxy(proxy, waits, end);
    try {
      Tunnel(socket, proxy, waits, end).Open(*HandshakeFor(proxy, target));
    } catch (const InternetFailure& failure) {
      CloseSocket(socket);
      if (failure.Code() == layer::kErrorProxyRefused && i + 1 < tries) continue;
      throw;
    }
    if (reached != nullptr) {
      *reached = {to.host, to.port, {}};
      if (!to.addresses.empty()) reached->addresses = {to.addresses[i]};
    }
    return socket;
  }
}

}  // namespace

Destination Destination::OnPort(std::uint16_t other) const {
  Destination moved = *this;
  moved.port = other;
  for (Endpoint& address : moved.addresses) address.port = other;
  return moved;
}

Destination Route::To(const std::string& host, std::uint16_t port) const {
  if (const std::optional<Endpoint> literal = ParseIpAddress(host, port)) return {host, port, {*literal}};
  if (proxy_ && proxy_->kind != ProxySettings::Kind::Socks5) return {host, port, {}};
  return {host, port, Resolve(host, port)};
}

SocketHandle Route::Connect(const Destination& to, const InternetWaits& waits, SteadyTime end,
                            Destination* reached) const {
  if (proxy_) return ThroughProxy(*proxy_, to, waits, end, reached);
  const SocketHandle socket = ConnectTcp(to.addresses, waits, end);
  if (reached != nullptr) *reached = {to.host, to.port, {PeerEndpoint(socket)}};
  return socket;
}

}  // namespace ftp_client::net
