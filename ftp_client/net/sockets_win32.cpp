#include <winsock2.h>
#include <ws2tcpip.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>
#include <mutex>

#include "ftp_client/net/socket_address.h"
#include "ftp_client/net/sockets.h"

namespace ftp_client::net {

using layer::InternetFailure;

namespace {

using SocketLength = int;

// Threads that arrive while the first call is still running wait for it to finish. No WSACleanup
// follows, so Winsock stays up until the process ends.
void StartWinsock() {
  static std::once_flag once;
  std::call_once(once, [] {
    WSADATA data;
    WSAStartup(MAKEWORD(2, 2), &data);
  });
}

struct AddressListDeleter {
  void operator()(ADDRINFOA* list) const { freeaddrinfo(list); }
};

SOCKET NewSocket(const Endpoint& endpoint) {
  StartWinsock();
  const SOCKET s = ::socket(endpoint.IsV6() ? AF_INET6 : AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (s == INVALID_SOCKET) return s;
  u_long nonBlocking = 1;
  // The mode is set by a call of its own and has to be in place before connect, which would
  // otherwise block past the deadline.
  ioctlsocket(s, FIONBIO, &nonBlocking);
  return s;
}

// Waits for one connection attempt and says whether it was made; leaves by exception when Check
// throws.
bool Connected(SOCKET s, const layer::InternetWaits& waits, layer::SteadyTime end) {
  for (;;) {
    waits.Check(end);
    // Never waits longer than one slice or the time left, whichever is shorter, so Check gets its
    // turn.
    if (SocketReady(static_cast<SocketHandle>(s), false, true, std::min(layer::TimeLeft(end), layer::kWaitSlice))) {
      break;
    }
  }
  int error = 0;
  int length = sizeof error;
  // Ready means only that the attempt is settled; the socket's pending error, 0 on success, tells
  // how.
  return getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &length) == 0 && error == 0;
}


}  // namespace

void PrepareSockets() { StartWinsock(); }  // sockets raise no signal here

bool NetworkAvailable() { return true; }

std::string HostText(const Endpoint& endpoint) {
  char text[INET6_ADDRSTRLEN] = {};
  inet_ntop(endpoint.IsV6() ? AF_INET6 : AF_INET, endpoint.address.data(), text, sizeof text);
  std::string host = text;
  // The interface is written as its index, for example "fe80::1%12".
  if (endpoint.scope != 0) host += "%" + std::to_string(endpoint.scope);
  return host;
}

std::optional<Endpoint> ParseIpAddress(const std::string& text, std::uint16_t port) {
  StartWinsock();
  Endpoint endpoint;
  endpoint.port = port;
  const unsigned long v4 = inet_addr(text.c_str());
  if (!text.empty() && (v4 != INADDR_NONE || text == "255.255.255.255")) {
    std::memcpy(endpoint.address.data(), &v4, 4);
    endpoint.length = 4;
    return endpoint;
  }
  ADDRINFOA hints{};
  hints.ai_family = AF_INET6;
  // The text is only read as an address; no name server is asked. The "%" zone is handled by
  // getaddrinfo too.
  hints.ai_flags = AI_NUMERICHOST;
  ADDRINFOA* found = nullptr;
  if (text.empty() || getaddrinfo(text.c_str(), nullptr, &hints, &found) != 0 || found == nullptr) return std::nullopt;
  const std::unique_ptr<ADDRINFOA, AddressListDeleter> addresses(found);
  endpoint = FromSocketAddress(found->ai_addr);
  // The assignment above replaced the whole endpoint, and the lookup had no service, so its port
  // is 0.
  endpoint.port = port;
  if (endpoint.length == 0) return std::nullopt;
  return endpoint;
}

std::vector<Endpoint> Resolve(const std::string& host, std::uint16_t port) {
  StartWinsock();
  ADDRINFOA hints{};
  hints.ai_family = AF_UNSPEC;
  // Keeps getaddrinfo from listing the same address once per socket type.
  hints.ai_socktype = SOCK_STREAM;
  ADDRINFOA* found = nullptr;
  if (getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0 || found == nullptr) {
    throw InternetFailure(layer::kErrorNameNotResolved, "name not resolved");
  }
  // The list is freed on return and on a throw alike; the endpoints are copies and outlive it.
  const std::unique_ptr<ADDRINFOA, AddressListDeleter> addresses(found);
  std::vector<Endpoint> endpoints;
  for (const ADDRINFOA* address = found; address != nullptr; address = address->ai_next) {
    const Endpoint endpoint = FromSocketAddress(address->ai_addr);
    if (endpoint.length != 0) endpoints.push_back(endpoint);
  }
  if (endpoints.empty()) throw InternetFailure(layer::kErrorNameNotResolved, "name not resolved");
  return endpoints;
}

bool SocketReady(SocketHandle socket, bool forReading, bool forWriting, std::chrono::milliseconds wait) {
  WSAPOLLFD entry{};
  entry.fd = static_cast<SOCKET>(socket);
  entry.events = static_cast<SHORT>((forReading ? POLLRDNORM : 0) | (forWriting ? POLLWRNORM : 0));
  // Only 0, a timeout, means not ready. SOCKET_ERROR counts as ready, which leaves it to the next
  // call to report the failure.
  return WSAPoll(&entry, 1, static_cast<INT>(wait.count())) != 0;
}

std::optional<SocketHandle> ConnectTo(const Endpoint& address, const layer::InternetWaits& waits,
                                     layer::SteadyTime end) {
  const SOCKET s = NewSocket(address);
  if (s == INVALID_SOCKET) return std::nullopt;
  sockaddr_storage storage;
  const SocketLength length = ToSocketAddress<SocketLength>(address, storage);
  try {
    const bool made = ::connect(s, reinterpret_cast<const sockaddr*>(&storage), length) == 0 ||
                      (WSAGetLastError() == WSAEWOULDBLOCK && Connected(s, waits, end));
    if (made) return static_cast<SocketHandle>(s);
  } catch (...) {
    closesocket(s);
    throw;
  }
  closesocket(s);
  return std::nullopt;
}

SocketHandle Listen(const Endpoint& local, int backlog) {
  const SOCKET s = NewSocket(local);
  if (s == INVALID_SOCKET) throw InternetFailure(layer::kErrorConnectionAborted, "no socket to listen on");
  sockaddr_storage storage;
  const SocketLength length = ToSocketAddress<SocketLength>(local, storage);
  if (::bind(s, reinterpret_cast<const sockaddr*>(&storage), length) != 0 || ::listen(s, backlog) != 0) {
    closesocket(s);
    throw InternetFailure(layer::kErrorConnectionAborted, "cannot listen");
  }
  return static_cast<SocketHandle>(s);
}

std::optional<SocketHandle> AcceptArrived(SocketHandle listener, Endpoint& peer) {
  sockaddr_storage storage{};
  int length = sizeof storage;
  const SOCKET s = ::accept(static_cast<SOCKET>(listener), reinterpret_cast<sockaddr*>(&storage), &length);
  if (s == INVALID_SOCKET) {
    if (WSAGetLastError() == WSAEWOULDBLOCK) return std::nullopt;
    throw InternetFailure(layer::kErrorConnectionAborted, "accept failed");
  }
  u_long nonBlocking = 1;
  // Sets the mode whatever the new socket took over from the listener.
  ioctlsocket(s, FIONBIO, &nonBlocking);
  peer = FromSocketAddress(reinterpret_cast<const sockaddr*>(&storage));
  return static_cast<SocketHandle>(s);
}

Endpoint LocalEndpoint(SocketHandle socket) { return NamedEndpoint<SocketLength>(static_cast<SOCKET>(socket), false); }

Endpoint PeerEndpoint(SocketHandle socket) { return NamedEndpoint<SocketLength>(static_cast<SOCKET>(socket), true); }

void SendAtOnce(SocketHandle socket) {
  const BOOL on = TRUE;
  setsockopt(static_cast<SOCKET>(socket), IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on);
}

std::optional<std::size_t> SendSome(SocketHandle socket, const char* data, std::size_t size) {
  // send counts in int, so a larger size is cut: of 3000000000 bytes at most 2147483647 go out,
  // and the caller sends the rest.
  const int sent = send(static_cast<SOCKET>(socket), data, static_cast<int>(std::min<std::size_t>(size, INT_MAX)), 0);
  if (sent >= 0) return static_cast<std::size_t>(sent);
  if (WSAGetLastError() == WSAEWOULDBLOCK) return std::nullopt;
  throw InternetFailure(layer::kErrorConnectionAborted, "connection failed");
}

std::optional<std::size_t> ReceiveArrived(SocketHandle socket, char* buffer, std::size_t size, bool peek) {
  // The same limit holds for recv. With MSG_PEEK the bytes stay queued, and the next call sees
  // them again.
  const int received = recv(static_cast<SOCKET>(socket), buffer, static_cast<int>(std::min<std::size_t>(size, INT_MAX)),
                            peek ? MSG_PEEK : 0);
  if (received >= 0) return static_cast<std::size_t>(received);
  if (WSAGetLastError() == WSAEWOULDBLOCK) return std::nullopt;
  throw InternetFailure(layer::kErrorConnectionAborted, "connection failed");
}

bool ShutDownSending(SocketHandle socket) { return ::shutdown(static_cast<SOCKET>(socket), SD_SEND) == 0; }

void ShutDownSocket(SocketHandle socket) { ::shutdown(static_cast<SOCKET>(socket), SD_BOTH); }

void ResetOnClose(SocketHandle socket) {
  // On with a time of 0: closesocket then discards what is unsent and resets the connection.
  const linger now{1, 0};
  setsockopt(static_cast<SOCKET>(socket), SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&now), sizeof now);
}

void CloseSocket(SocketHandle socket) { closesocket(static_cast<SOCKET>(socket)); }

}  // namespace ftp_client::net
