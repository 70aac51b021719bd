#include "ftp_client/local_file.h"

#include <sys/stat.h>

#include <cerrno>
#include <limits>

#include "diagnostics/failure_kinds.h"

using Lib_Tools_Data_Upload::FailureKind;
using Lib_Tools_Data_Upload::FailureKindOfErrno;
using Lib_Tools_Data_Upload::RaiseFailure;

void LocalFile::Open(const std::string& path, const char* mode) {
  Close();
  path_ = path;
  file_ = std::fopen(path.c_str(), mode);
  if (file_ == nullptr) RaiseFailure(FailureKindOfErrno(errno), path);
  struct stat info {};
  if (fstat(fileno(file_), &info) != 0 || !S_ISREG(info.st_mode)) {
    Close();
    RaiseFailure(FailureKind::PathAccessError, path);
  }
}

void LocalFile::OpenForReading(const std::string& path) { Open(path, "rb"); }

void LocalFile::OpenForWriting(const std::string& path) { Open(path, "wb"); }

std::int64_t LocalFile::Length() const {
  if (file_ == nullptr) RaiseFailure(FailureKind::BadFileName);
  struct stat info {};
  if (fstat(fileno(file_), &info) != 0) RaiseFailure(FailureKindOfErrno(errno), path_);
  return static_cast<std::int64_t>(info.st_size);
}

std::size_t LocalFile::Read(char* buffer, std::size_t size) {
  if (file_ == nullptr) RaiseFailure(FailureKind::BadFileName);
  const std::size_t got = std::fread(buffer, 1, size, file_);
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
  file_ = nullptr;
  return ok;
}

std::int32_t SaturatedCount(std::int64_t count) {
  constexpr auto kMax = std::numeric_limits<std::int32_t>::max();
  return count > kMax ? kMax : static_cast<std::int32_t>(count);
}
