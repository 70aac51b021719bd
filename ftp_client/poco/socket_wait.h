#pragma once
// Waiting for a socket, one source per platform (socket_wait_posix.cpp): one system call,
// where Poco's own poll costs four.
#include <chrono>
#include <cstdint>

namespace ftp_client::poco {

// Whether the socket can be read (or written) within `wait`; true also when it has failed,
// so that the next call says how.
bool SocketReady(std::intptr_t socket, bool forWriting, std::chrono::milliseconds wait);

}  // namespace ftp_client::poco
