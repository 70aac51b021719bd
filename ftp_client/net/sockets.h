#pragma once
// Plain sockets, one source per platform (*_posix.cpp, *_win32.cpp): waiting for one in a
// single system call, and a TCP connection made within a deadline.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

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

// Whether the socket can be read or written (as asked) within `wait`; true also when it has
// failed, so that the next call says how.
bool SocketReady(SocketHandle socket, bool forReading, bool forWriting, std::chrono::milliseconds wait);

// A non-blocking TCP connection to host:port, each of its addresses tried in turn, all within
// `end` and in slices, so that an interrupt ends it at once. Throws InternetFailure: 12007
// (not resolved), 12029 (refused or unreachable), 12002 (timed out), 12017 (interrupted).
SocketHandle ConnectTcp(const std::string& host, std::uint16_t port, const layer::InternetWaits& waits,
                        layer::SteadyTime end);

// What has arrived on a connected non-blocking socket, up to `size` bytes, taken from it or
// (with `peek`) only looked at: nothing when nothing has arrived yet, 0 once the peer has
// closed. Throws InternetFailure 12030 when the connection failed.
std::optional<std::size_t> ReceiveArrived(SocketHandle socket, char* buffer, std::size_t size, bool peek);

// No more sends or receives on the socket (a peer's library then fails at once instead of
// waiting); the socket stays open until CloseSocket.
void ShutDownSocket(SocketHandle socket);
void CloseSocket(SocketHandle socket);

}  // namespace ftp_client::net
