#include "diagnostics/log_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

namespace diagnostics {

namespace {

bool LockWithin(int fd, std::chrono::milliseconds wait) {
  const auto deadline = std::chrono::steady_clock::now() + wait;
  while (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno != EWOULDBLOCK && errno != EINTR) return false;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

bool WriteAll(int fd, const std::string& data) {
  std::size_t done = 0;
  while (done < data.size()) {
    const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

bool AppendBlockLocked(const std::string& path, const std::function<std::string()>& makeBlock,
                       std::chrono::milliseconds lockWait) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  const bool locked = LockWithin(fd, lockWait);
  bool written = false;
  try {
    written = WriteAll(fd, makeBlock());
  } catch (...) {
    ::close(fd);
    throw;
  }
  if (locked) flock(fd, LOCK_UN);
  const bool closed = ::close(fd) == 0;
  return written && closed;
}

}  // namespace diagnostics
