#include <arpa/inet.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cerrno>
#include <cstring>
#include <memory>

#include "ftp_client/net/socket_address.h"
#include "ftp_client/net/sockets.h"

namespace ftp_client::net {

using layer::InternetFailure;

namespace {

using SocketLength = socklen_t;

struct AddressListDeleter {
  void operator()(addrinfo* list) const { freeaddrinfo(list); }
};

// Both flags are set as the socket is made, so a fork and exec in another thread cannot inherit it
// in between. Returns a negative value on failure.
int NewSocket(const Endpoint& endpoint) {
  return ::socket(endpoint.IsV6() ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
}

// Waits for one connection attempt; true when it is made.
bool Connected(int fd, const layer::InternetWaits& waits, layer::SteadyTime end) {
  for (;;) {
    // The loop ends only by a ready socket or an exception; short slices bring control back here
    // between polls.
    waits.Check(end);
    if (SocketReady(fd, false, true, std::min(layer::TimeLeft(end), layer::kWaitSlice))) break;
  }
  int error = 0;
  socklen_t length = sizeof error;
  // A refused connection also makes the socket ready, so readiness alone proves nothing. SO_ERROR
  // holds the outcome, 0 for a connection that was made.
  return getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0;
}

// Reads the errno of the call just made, so nothing may run between that call and this one. A call
// cut short by a signal counts as one to repeat.
bool WouldWait() { return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR; }

}  // namespace

// This setting holds for the whole process, not just for the sockets made here.
void PrepareSockets() { std::signal(SIGPIPE, SIG_IGN); }

bool NetworkAvailable() {
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return false;
  bool up = false;
  // One interface that is up settles the answer and ends the search.
  for (ifaddrs* i = list; i != nullptr && !up; i = i->ifa_next) up = (i->ifa_flags & IFF_UP) != 0;
  freeifaddrs(list);
  return up;
}

std::string HostText(const Endpoint& endpoint) {
  char text[INET6_ADDRSTRLEN] = {};
  inet_ntop(endpoint.IsV6() ? AF_INET6 : AF_INET, endpoint.address.data(), text, sizeof text);
  std::string host = text;
  if (endpoint.scope != 0) {
    char name[IF_NAMESIZE] = {};
    // The interface's name is preferred, as in "%eth0"; an index without a name is written as its
    // number.
    host += "%" + std::string(if_indextoname(endpoint.scope, name) != nullptr ? name : std::to_string(endpoint.scope));
  }
  return host;
}

std::optional<Endpoint> ParseIpAddress(const std::string& text, std::uint16_t port) {
  Endpoint endpoint;
  endpoint.port = port;
  in_addr v4{};
  if (!text.empty() && inet_aton(text.c_str(), &v4) != 0) {
    std::memcpy(endpoint.address.data(), &v4, 4);
    endpoint.length = 4;
    return endpoint;
  }
  const std::size_t percent = text.find('%');
  // inet_pton takes no zone, so "fe80::1%eth0" is split into "fe80::1" and "eth0". Without a "%",
  // percent is npos and substr yields the whole text.
  if (inet_pton(AF_INET6, text.substr(0, percent).c_str(), endpoint.address.data()) != 1) return std::nullopt;
  endpoint.length = 16;
  if (percent != std::string::npos) endpoint.scope = if_nametoindex(text.substr(percent + 1).c_str());
  return endpoint;
}

std::vector<Endpoint> Resolve(const std::string& host, std::uint16_t port) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  // Without a socket type, getaddrinfo would list an address once for each type, and ConnectTcp
  // would try it repeatedly.
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_ADDRCONFIG;
  addrinfo* found = nullptr;
  if (getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0 || found == nullptr) {
    throw InternetFailure(layer::kErrorNameNotResolved, "name not resolved");
  }
  // Frees the list on every way out, exceptions included.
  const std::unique_ptr<addrinfo, AddressListDeleter> addresses(found);
  std::vector<Endpoint> endpoints;
  for (const addrinfo* address = found; address != nullptr; address = address->ai_next) {
    const Endpoint endpoint = FromSocketAddress(address->ai_addr);
    if (endpoint.length != 0) endpoints.push_back(endpoint);
  }
  if (endpoints.empty()) throw InternetFailure(layer::kErrorNameNotResolved, "name not resolved");
  return endpoints;
}

bool SocketReady(SocketHandle socket, bool forReading, bool forWriting, std::chrono::milliseconds wait) {
  const short events = static_cast<short>((forReading ? POLLIN : 0) | (forWriting ? POLLOUT : 0));
  // `wait` must not be negative, because poll takes that as no limit.
  pollfd entry{static_cast<int>(socket), events, 0};
  const int result = ::poll(&entry, 1, static_cast<int>(wait.count()));
  // A result of 0 is a timeout, and a signal also counts as not ready yet. Other errors give true,
  // and so do POLLERR and POLLHUP, which poll reports without being asked.
  return result != 0 && !(result < 0 && errno == EINTR);
}

std::optional<SocketHandle> ConnectTo(const Endpoint& address, const layer::InternetWaits& waits,
                                     layer::SteadyTime end) {
  const int fd = NewSocket(address);
  if (fd < 0) return std::nullopt;
  sockaddr_storage storage;
  const SocketLength length = ToSocketAddress<SocketLength>(address, storage);
  try {
    const bool made = ::connect(fd, reinterpret_cast<const sockaddr*>(&storage), length) == 0 ||
                      (errno == EINPROGRESS && Connected(fd, waits, end));
    if (made) return fd;
  } catch (...) {
    ::close(fd);
    throw;
  }
  ::close(fd);
  return std::nullopt;
}

SocketHandle Listen(const Endpoint& local, int backlog) {
  const int fd = NewSocket(local);
  if (fd < 0) throw InternetFailure(layer::kErrorConnectionAborted, "no socket to listen on");
  const int on = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_storage storage;
  const SocketLength length = ToSocketAddress<SocketLength>(local, storage);
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&storage), length) != 0 || ::listen(fd, backlog) != 0) {
    ::close(fd);
    throw InternetFailure(layer::kErrorConnectionAborted, "cannot listen");
  }
  return fd;
}

std::optional<SocketHandle> AcceptArrived(SocketHandle listener, Endpoint& peer) {
  sockaddr_storage storage{};
  socklen_t length = sizeof storage;
  // On Linux an accepted socket does not inherit the listener's non-blocking mode, so it is asked
  // for again.
  const int fd = ::accept4(static_cast<int>(listener), reinterpret_cast<sockaddr*>(&storage), &length,
                           SOCK_NONBLOCK | SOCK_CLOEXEC);
  if (fd < 0) {
    if (WouldWait()) return std::nullopt;
    throw InternetFailure(layer::kErrorConnectionAborted, "accept failed");
  }
  peer = FromSocketAddress(reinterpret_cast<const sockaddr*>(&storage));
  return fd;
}

Endpoint LocalEndpoint(SocketHandle socket) { return NamedEndpoint<SocketLength>(static_cast<int>(socket), false); }

Endpoint PeerEndpoint(SocketHandle socket) { return NamedEndpoint<SocketLength>(static_cast<int>(socket), true); }

void SendAtOnce(SocketHandle socket) {
  const int on = 1;
  setsockopt(static_cast<int>(socket), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

std::optional<std::size_t> SendSome(SocketHandle socket, const char* data, std::size_t size) {
  // May take fewer than `size` bytes; the caller goes on from the returned count.
  const ssize_t sent = ::send(static_cast<int>(socket), data, size, MSG_DONTWAIT | MSG_NOSIGNAL);
  if (sent >= 0) return static_cast<std::size_t>(sent);
  if (WouldWait()) return std::nullopt;
  throw InternetFailure(layer::kErrorConnectionAborted, "connection failed");
}

std::optional<std::size_t> ReceiveArrived(SocketHandle socket, char* buffer, std::size_t size, bool peek) {
  // A `size` of 0 would also return 0 and look like a closed peer, so ask for at least one byte.
  const ssize_t received = ::recv(static_cast<int>(socket), buffer, size, MSG_DONTWAIT | (peek ? MSG_PEEK : 0));
  if (received >= 0) return static_cast<std::size_t>(received);
  if (WouldWait()) return std::nullopt;
  throw InternetFailure(layer::kErrorConnectionAborted, "connection failed");
}

bool ShutDownSending(SocketHandle socket) { return ::shutdown(static_cast<int>(socket), SHUT_WR) == 0; }

void ShutDownSocket(SocketHandle socket) { ::shutdown(static_cast<int>(socket), SHUT_RDWR); }

void ResetOnClose(SocketHandle socket) {
  // Linger on with a time of 0 makes close drop unsent data and send RST. It has to be set before
  // CloseSocket.
  const linger now{1, 0};
  setsockopt(static_cast<int>(socket), SOL_SOCKET, SO_LINGER, &now, sizeof now);
}

void CloseSocket(SocketHandle socket) { ::close(static_cast<int>(socket)); }

}  // namespace ftp_client::net
