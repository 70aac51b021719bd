#include <winsock2.h>
#include <ws2tcpip.h>

#include <algorithm>
#include <climits>
#include <memory>
#include <mutex>

#include "ftp_client/net/sockets.h"

namespace ftp_client::net {

using layer::InternetFailure;

namespace {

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

bool Connected(SOCKET s, const layer::InternetWaits& waits, layer::SteadyTime end) {
  for (;;) {
    waits.Check(end);
    if (SocketReady(static_cast<SocketHandle>(s), false, true, std::min(layer::TimeLeft(end), layer::kWaitSlice))) {
      break;
    }
  }
  int error = 0;
  int length = sizeof error;
  return getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &length) == 0 && error == 0;
}

}  // namespace

void PrepareSockets() { StartWinsock(); }  // sockets raise no signal here

bool NetworkAvailable() { return true; }

bool SocketReady(SocketHandle socket, bool forReading, bool forWriting, std::chrono::milliseconds wait) {
  WSAPOLLFD entry{};
  entry.fd = static_cast<SOCKET>(socket);
  entry.events = static_cast<SHORT>((forReading ? POLLRDNORM : 0) | (forWriting ? POLLWRNORM : 0));
  return WSAPoll(&entry, 1, static_cast<INT>(wait.count())) != 0;
}

std::optional<std::size_t> ReceiveArrived(SocketHandle socket, char* buffer, std::size_t size, bool peek) {
  const int received = recv(static_cast<SOCKET>(socket), buffer, static_cast<int>(std::min<std::size_t>(size, INT_MAX)),
                            peek ? MSG_PEEK : 0);
  if (received >= 0) return static_cast<std::size_t>(received);
  if (WSAGetLastError() == WSAEWOULDBLOCK) return std::nullopt;
  throw InternetFailure(layer::kErrorConnectionAborted, "connection failed");
}

SocketHandle ConnectTcp(const std::string& host, std::uint16_t port, const layer::InternetWaits& waits,
                        layer::SteadyTime end) {
  StartWinsock();
  ADDRINFOA hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  ADDRINFOA* found = nullptr;
  if (getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0 || found == nullptr) {
    throw InternetFailure(layer::kErrorNameNotResolved, "name not resolved");
  }
  const std::unique_ptr<ADDRINFOA, AddressListDeleter> addresses(found);
  for (const ADDRINFOA* address = found; address != nullptr; address = address->ai_next) {
    const SOCKET s = ::socket(address->ai_family, address->ai_socktype, address->ai_protocol);
    if (s == INVALID_SOCKET) continue;
    u_long nonBlocking = 1;
    ioctlsocket(s, FIONBIO, &nonBlocking);
    try {
      const bool made = ::connect(s, address->ai_addr, static_cast<int>(address->ai_addrlen)) == 0 ||
                        (WSAGetLastError() == WSAEWOULDBLOCK && Connected(s, waits, end));
      if (made) return static_cast<SocketHandle>(s);
    } catch (...) {
      closesocket(s);
      throw;
    }
    closesocket(s);
  }
  throw InternetFailure(layer::kErrorCannotConnect, "connection refused");
}

void ShutDownSocket(SocketHandle socket) { ::shutdown(static_cast<SOCKET>(socket), SD_BOTH); }

void CloseSocket(SocketHandle socket) { closesocket(static_cast<SOCKET>(socket)); }

}  // namespace ftp_client::net
