/*
 * Wraps one stdio stream for sequential byte access. Both public open calls go through Open, which
 * leaves a checked regular file in file_ and its name in path_; Read, Write and Length work on
 * that stream and raise BadFileName when there is none.
 */
#include "ftp_client/local_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <limits>

#include "diagnostics/failure_kinds.h"

using Lib_Tools_Data_Upload::FailureKind;
using Lib_Tools_Data_Upload::FailureKindOfErrno;
using Lib_Tools_Data_Upload::RaiseFailure;

void LocalFile::Open(const std::string& path, int flags, const char* mode) {
  Close();
  path_ = path;
  // O_NONBLOCK: a FIFO or device under the name must not hold the job forever; only a
  // regular file is accepted.
  const int fd = ::open(path.c_str(), flags | O_NONBLOCK | O_CLOEXEC, 0644);
  if (fd < 0) RaiseFailure(FailureKindOfErrno(errno), path);
  struct stat info {};
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    RaiseFailure(FailureKind::PathAccessError, path);
  }
  // Cleared again so that later reads and writes block as usual; F_GETFL keeps the other flags.
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  // Once this succeeds the stream owns fd, and fclose closes both.
  file_ = fdopen(fd, mode);
  if (file_ == nullptr) {
    ::close(fd);
    RaiseFailure(FailureKind::OutOfMemory, path);
  }
  // Chunks are small (256 bytes): a larger buffer saves a system call every few chunks.
  std::setvbuf(file_, nullptr, _IOFBF, 64 * 1024);
}

void LocalFile::OpenForReading(const std::string& path) { Open(path, O_RDONLY, "rb"); }

void LocalFile::OpenForWriting(const std::string& path) {
  // Emptied only once it is known to be a regular file.
  Open(path, O_WRONLY | O_CREAT, "wb");
  // fdopen with "wb" does not truncate; without this, shorter new content would leave the old tail
  // behind.
  if (ftruncate(fileno(file_), 0) != 0) {
    // Saved first, since Close may change errno.
    const int error = errno;
    Close();
    RaiseFailure(FailureKindOfErrno(error), path);
  }
}

std::int64_t LocalFile::Length() const {
  if (file_ == nullptr) RaiseFailure(FailureKind::BadFileName);
  struct stat info {};
  if (fstat(fileno(file_), &info) != 0) RaiseFailure(FailureKindOfErrno(errno), path_);
  return static_cast<std::int64_t>(info.st_size);
}

std::size_t LocalFile::Read(char* buffer, std::size_t size) {
  if (file_ == nullptr) RaiseFailure(FailureKind::BadFileName);
  const std::size_t got = std::fread(buffer, 1, size, file_);
  // A short count means end of file or an error; only ferror tells which.
  if (got < size && std::ferror(file_)) RaiseFailure(FailureKindOfErrno(errno), path_);
  return got;
}

void LocalFile::Write(const char* data, std::size_t size) {
  if (file_ == nullptr) RaiseFailure(FailureKind::BadFileName);
  if (std::fwrite(data, 1, size, file_) != size) RaiseFailure(FailureKindOfErrno(errno), path_);
}

bool LocalFile::Close() {
  if (file_ == nullptr) return true;
  const bool ok = std::fclose(file_) == 0;
  // fclose ends the stream even when it fails, so the pointer must not be used again.
  file_ = nullptr;
  return ok;
}

std::int32_t SaturatedCount(std::int64_t count) {
  constexpr auto kMax = std::numeric_limits<std::int32_t>::max();
  // 3000000000 becomes 2147483647, while 5 stays 5.
  return count > kMax ? kMax : static_cast<std::int32_t>(count);
}
