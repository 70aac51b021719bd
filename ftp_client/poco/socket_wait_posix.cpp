/*
 * Waits on one descriptor with a single poll call: a timeout or an interrupting signal gives
 * false, any other outcome true.
 */
#include <poll.h>

#include <cerrno>

#include "ftp_client/poco/socket_wait.h"

namespace ftp_client::poco {

bool SocketReady(std::intptr_t socket, bool forWriting, std::chrono::milliseconds wait) {
  pollfd entry{static_cast<int>(socket), static_cast<short>(forWriting ? POLLOUT : POLLIN), 0};
  const int result = ::poll(&entry, 1, static_cast<int>(wait.count()));
  return result != 0 && !(result < 0 && errno == EINTR);
}

}  // namespace ftp_client::poco
