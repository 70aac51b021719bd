#include <fcntl.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cerrno>
#include <memory>

#include "ftp_client/net/sockets.h"

namespace ftp_client::net {

using layer::InternetFailure;

namespace {

struct AddressListDeleter {
  void operator()(addrinfo* list) const { freeaddrinfo(list); }
};

// Waits for one connection attempt; true when it is made.
bool Connected(int fd, const layer::InternetWaits& waits, layer::SteadyTime end) {
  for (;;) {
    waits.Check(end);
    if (SocketReady(fd, false, true, std::min(layer::TimeLeft(end), layer::kWaitSlice))) break;
  }
  int error = 0;
  socklen_t length = sizeof error;
  return getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0;
}

}  // namespace

void PrepareSockets() { std::signal(SIGPIPE, SIG_IGN); }

bool NetworkAvailable() {
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return false;
  bool up = false;
  for (ifaddrs* i = list; i != nullptr && !up; i = i->ifa_next) up = (i->ifa_flags & IFF_UP) != 0;
  freeifaddrs(list);
  return up;
}

bool SocketReady(SocketHandle socket, bool forReading, bool forWriting, std::chrono::milliseconds wait) {
  const short events = static_cast<short>((forReading ? POLLIN : 0) | (forWriting ? POLLOUT : 0));
  pollfd entry{static_cast<int>(socket), events, 0};
  const int result = ::poll(&entry, 1, static_cast<int>(wait.count()));
  return result != 0 && !(result < 0 && errno == EINTR);
}

std::optional<std::size_t> ReceiveArrived(SocketHandle socket, char* buffer, std::size_t size, bool peek) {
  const ssize_t received = ::recv(static_cast<int>(socket), buffer, size, MSG_DONTWAIT | (peek ? MSG_PEEK : 0));
  if (received >= 0) return static_cast<std::size_t>(received);
  if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return std::nullopt;
  throw InternetFailure(layer::kErrorConnectionAborted, "connection failed");
}

SocketHandle ConnectTcp(const std::string& host, std::uint16_t port, const layer::InternetWaits& waits,
                        layer::SteadyTime end) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_ADDRCONFIG;
  addrinfo* found = nullptr;
  if (getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0 || found == nullptr) {
    throw InternetFailure(layer::kErrorNameNotResolved, "name not resolved");
  }
  const std::unique_ptr<addrinfo, AddressListDeleter> addresses(found);
  for (const addrinfo* address = found; address != nullptr; address = address->ai_next) {
    const int fd = ::socket(address->ai_family, address->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC,
                            address->ai_protocol);
    if (fd < 0) continue;
    try {
      const bool made = ::connect(fd, address->ai_addr, address->ai_addrlen) == 0 ||
                        (errno == EINPROGRESS && Connected(fd, waits, end));
      if (made) return fd;
    } catch (...) {
      ::close(fd);
      throw;
    }
    ::close(fd);
  }
  throw InternetFailure(layer::kErrorCannotConnect, "connection refused");
}

void ShutDownSocket(SocketHandle socket) { ::shutdown(static_cast<int>(socket), SHUT_RDWR); }

void CloseSocket(SocketHandle socket) { ::close(static_cast<int>(socket)); }

}  // namespace ftp_client::net
