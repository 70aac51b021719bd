/*
 * Does the local file work with POSIX calls, a descriptor serving as the Handle. Both ways of
 * opening go through OpenRegular, and the calls that throw turn errno into a failure kind with the
 * path. Reads and writes loop until the whole size is done, the file ends or an error comes, and
 * LocalFile relies on that.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "diagnostics/failure_kinds.h"
#include "local_files/native_file.h"

using diagnostics::FailureKind;
using diagnostics::FailureKindOfErrno;
using diagnostics::RaiseFailure;

namespace local_files::native_file {

namespace {

Handle OpenRegular(const std::string& path, int flags) {
  // O_NONBLOCK: a FIFO or device under the name must not hold the job forever.
  const int fd = ::open(path.c_str(), flags | O_NONBLOCK | O_CLOEXEC, 0644);
  if (fd < 0) RaiseFailure(FailureKindOfErrno(errno), path);
  struct stat info {};
  // The open descriptor is examined, not the name, so the file checked is the file used even if
  // the name changes hands meanwhile.
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    RaiseFailure(FailureKind::PathAccessError, path);
  }
  // The flag was wanted only for opening; later reads and writes wait as usual.
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

int Fd(Handle file) { return static_cast<int>(file); }

}  // namespace

Handle OpenForReading(const std::string& path) { return OpenRegular(path, O_RDONLY); }

Handle OpenForWriting(const std::string& path) {
  // O_TRUNC is left out on purpose of order: the file is emptied below, after OpenRegular has
  // found it to be a regular one.
  const Handle file = OpenRegular(path, O_WRONLY | O_CREAT);
  if (ftruncate(Fd(file), 0) != 0) {
    // Kept aside because close may change errno.
    const int error = errno;
    ::close(Fd(file));
    RaiseFailure(FailureKindOfErrno(error), path);
  }
  return file;
}

std::int64_t Size(Handle file, const std::string& path) {
  struct stat info {};
  if (fstat(Fd(file), &info) != 0) RaiseFailure(FailureKindOfErrno(errno), path);
  return static_cast<std::int64_t>(info.st_size);
}

void SeekTo(Handle file, std::int64_t offset, const std::string& path) {
  if (::lseek(Fd(file), static_cast<off_t>(offset), SEEK_SET) < 0) RaiseFailure(FailureKindOfErrno(errno), path);
}

std::size_t ReadSome(Handle file, char* buffer, std::size_t size, const std::string& path) {
  std::size_t got = 0;
  while (got < size) {
    const ssize_t n = ::read(Fd(file), buffer + got, size - got);
    if (n < 0) {
      // A signal before any byte was moved is no failure; the same read is tried again.
      if (errno == EINTR) continue;
      RaiseFailure(FailureKindOfErrno(errno), path);
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  return got;
}

void WriteAll(Handle file, const char* data, std::size_t size, const std::string& path) {
  while (size > 0) {
    const ssize_t n = ::write(Fd(file), data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      RaiseFailure(FailureKindOfErrno(errno), path);
    }
    // A write may take less than asked: of 1000 bytes it may accept 600, and the next round offers
    // the other 400.
    data += n;
    size -= static_cast<std::size_t>(n);
  }
}

// Not tried again on failure: Linux has released the descriptor by then, and its number may
// already belong to another file.
bool Close(Handle file) { return ::close(Fd(file)) == 0; }

void CloseChecked(Handle file, const std::string& path) {
  if (::close(Fd(file)) != 0) RaiseFailure(FailureKindOfErrno(errno), path);
}

bool OthersMayAccess(Handle file) {
  struct stat info {};
  // A file whose mode cannot be read counts as open to others. Mode 0640 gives true, 0600 false.
  return ::fstat(static_cast<int>(file), &info) != 0 || (info.st_mode & (S_IRWXG | S_IRWXO)) != 0;
}

std::optional<std::int64_t> SizeOfPath(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  return static_cast<std::int64_t>(info.st_size);
}

bool Remove(const std::string& path) { return ::unlink(path.c_str()) == 0; }

bool CreateNew(const std::string& path, bool lastTry) {
  // O_EXCL makes the test for the name and the creation one step, so two callers cannot both
  // create it.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) {
    if (errno == EEXIST && !lastTry) return false;
    RaiseFailure(FailureKindOfErrno(errno), path);
  }
  ::close(fd);
  return true;
}

bool HeldOpen(const std::string&) { return false; }

bool MoveIfFree(const std::string& from, const std::string& to, bool& missing) {
  // A hard link fails when `to` exists, where rename would replace it.
  missing = false;
  if (::link(from.c_str(), to.c_str()) != 0) {
    missing = errno == ENOENT;
    return false;
  }
  // Two callers may both link the same file before either unlinks it: the one whose unlink
  // removes the name took the file, the other lets its link go.
  if (::unlink(from.c_str()) != 0) {
    missing = errno == ENOENT;
    ::unlink(to.c_str());
    return false;
  }
  return true;
}

void MoveOver(const std::string& from, const std::string& to) {
  // rename replaces `to` in one step, so others see the old file or the new one; both names must
  // be on the same file system.
  if (::rename(from.c_str(), to.c_str()) != 0) RaiseFailure(FailureKindOfErrno(errno), to);
}

}  // namespace local_files::native_file
