#pragma once
// Plain sockets, one source per platform (*_posix.cpp, *_win32.cpp) beside what both do alike
// (sockets.cpp, socket_address.h): waiting for one in a single system call, a TCP connection
// made within a deadline, a listening socket, and what a connection needs in between (sends
// and receives that never block, its two addresses, its end in good order or at once). Every
// socket made here is non-blocking.
#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ftp_client/layer/internet_waits.h"

namespace ftp_client::net {

// Sockets made ready for a backend, once per process whatever the number of calls: a peer
// that closes a connection gives an error code, never a signal that ends the process (POSIX);
// Winsock started (Windows: a static program's libraries never start it by themselves).
void PrepareSockets();

// Whether a network interface is up (on Windows: always, the connection then tells).
bool NetworkAvailable();

// A native socket (a descriptor, or a SOCKET on Windows).
using SocketHandle = std::intptr_t;
inline constexpr SocketHandle kNoSocket = -1;

// An IP address and a port.
struct Endpoint {
  std::array<unsigned char, 16> address{};  // network byte order
  std::size_t length = 0;                   // 4 (IPv4) or 16 (IPv6)
  std::uint32_t scope = 0;                  // an IPv6 address's interface
  std::uint16_t port = 0;

  bool IsV6() const { return length == 16; }
  // The address's bytes, as a certificate's IP address entry holds them.
  std::string AddressBytes() const { return std::string(reinterpret_cast<const char*>(address.data()), length); }
  bool SameHost(const Endpoint& other) const {
    return length == other.length && scope == other.scope && address == other.address;
  }
};

// The address as text ("192.0.2.1", "2001:db8::1").
std::string HostText(const Endpoint& endpoint);
// The address and the port ("192.0.2.1:21", "[2001:db8::1]:21").
std::string EndpointText(const Endpoint& endpoint);
// An IP address written as text, read as the system reads it ("127.1" and "0177.0.0.1" are
// 127.0.0.1; "fe80::1%eth0" names its interface); nothing when the text is no address.
std::optional<Endpoint> ParseIpAddress(const std::string& text, std::uint16_t port);
// Every address of host:port, in the resolver's order. Throws InternetFailure 12007.
std::vector<Endpoint> Resolve(const std::string& host, std::uint16_t port);

// Whether the socket can be read or written (as asked) within `wait`; true also when it has
// failed, so that the next call says how.
bool SocketReady(SocketHandle socket, bool forReading, bool forWriting, std::chrono::milliseconds wait);

// A non-blocking TCP connection, each address tried in turn, all within `end` and in slices,
// so that an interrupt ends it at once. Throws InternetFailure: 12029 (refused or
// unreachable), 12002 (timed out), 12017 (interrupted); the first two with the addresses
// tried as their detail ("tried 192.0.2.1:21, [2001:db8::1]:21"). The one connect of every
// backend.
SocketHandle ConnectTcp(const std::vector<Endpoint>& addresses, const layer::InternetWaits& waits,
                        layer::SteadyTime end);
// The same to every address of host:port (12007 when it has none).
SocketHandle ConnectTcp(const std::string& host, std::uint16_t port, const layer::InternetWaits& waits,
                        layer::SteadyTime end);
// One attempt of ConnectTcp, the seam's part: the connection to `address`, or nothing when it
// refuses or cannot be reached; throws 12002 or 12017 when the wait ends first.
std::optional<SocketHandle> ConnectTo(const Endpoint& address, const layer::InternetWaits& waits,
                                      layer::SteadyTime end);

// A socket listening on `local` (port 0: one the system picks). Throws InternetFailure 12030.
SocketHandle Listen(const Endpoint& local, int backlog);
// A connection the listener has waiting, with the address it comes from; nothing when none
// is waiting. Throws InternetFailure 12030 when the listener failed.
std::optional<SocketHandle> AcceptArrived(SocketHandle listener, Endpoint& peer);

// The socket's own address, and its peer's.
Endpoint LocalEndpoint(SocketHandle socket);
Endpoint PeerEndpoint(SocketHandle socket);

// Small writes go out at once (no Nagle delay).
void SendAtOnce(SocketHandle socket);

// Up to `size` bytes sent now: nothing when the socket has no room for any. Throws
// InternetFailure 12030 when the connection failed.
std::optional<std::size_t> SendSome(SocketHandle socket, const char* data, std::size_t size);

// What has arrived on a connected non-blocking socket, up to `size` bytes, taken from it or
// (with `peek`) only looked at: nothing when nothing has arrived yet, 0 once the peer has
// closed. Throws InternetFailure 12030 when the connection failed.
std::optional<std::size_t> ReceiveArrived(SocketHandle socket, char* buffer, std::size_t size, bool peek);

// Our end of the stream (FIN); false when the connection is gone.
bool ShutDownSending(SocketHandle socket);
// No more sends or receives on the socket (a peer's library then fails at once instead of
// waiting); the socket stays open until CloseSocket.
void ShutDownSocket(SocketHandle socket);
// Closing the socket will reset the connection (RST) instead of ending it in good order.
void ResetOnClose(SocketHandle socket);
void CloseSocket(SocketHandle socket);

}  // namespace ftp_client::net
