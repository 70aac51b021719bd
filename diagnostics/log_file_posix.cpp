#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

#include "diagnostics/log_file.h"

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

// The folders of a path, made where missing (as mkdir -p).
void MakeFoldersOf(const std::string& path) {
  for (auto slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1)) {
    ::mkdir(path.substr(0, slash).c_str(), 0755);
  }
}

std::size_t WriteAll(int fd, const std::string& data) {
  std::size_t done = 0;
  while (done < data.size()) {
    const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  return done;
}

off_t SizeOf(int fd) {
  struct stat info {};
  return fstat(fd, &info) == 0 ? info.st_size : -1;
}

}  // namespace

bool AppendBlockLocked(const std::string& path, const std::function<std::string()>& makeBlock,
                       std::chrono::milliseconds lockWait) {
  MakeFoldersOf(path);
  // O_NONBLOCK: a FIFO under the name must not hold the job; only a regular file is kept.
  // O_NOFOLLOW: a symbolic link as the log file itself is refused, so that a job run by a
  // privileged user never appends to (or creates) whatever file the link names.
  const int fd =
      ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW, 0644);
  if (fd < 0) return false;
  struct stat info {};
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    return false;
  }
  const bool locked = LockWithin(fd, lockWait);
  bool whole = false;
  try {
    const std::string block = makeBlock();
    const off_t before = SizeOf(fd);
    const std::size_t written = WriteAll(fd, block);
    whole = written == block.size();
    // A torn block is worse than none: cut it off, unless another job's block may follow it
    // (appended without the lock).
    if (!whole && written > 0 && before >= 0 && (locked || SizeOf(fd) == before + static_cast<off_t>(written))) {
      if (ftruncate(fd, before) != 0) whole = false;
    }
  } catch (...) {
    ::close(fd);
    throw;
  }
  if (locked) flock(fd, LOCK_UN);
  const bool closed = ::close(fd) == 0;
  return whole && closed;
}

}  // namespace diagnostics
