/*
 * Reads or writes one file through a single buffer, whose meaning depends on the direction: when
 * reading, begin_ to end_ is what the caller has yet to get; when writing, the first end_ bytes
 * wait for the file. A failed write sets failed_, which bars further writes until the next open. A
 * writer should end with Finish, which throws, because Close only returns false.
 */
#include "local_files/local_file.h"

#include <algorithm>
#include <cstring>

#include "diagnostics/failure_kinds.h"

namespace local_files {

using diagnostics::FailureKind;
using diagnostics::RaiseFailure;

void LocalFile::Opened(native_file::Handle file, const std::string& path, bool writing) {
  // Stored before the buffer is allocated, so that Close can still release the file if the
  // allocation throws.
  file_ = file;
  path_ = path;
  writing_ = writing;
  failed_ = false;
  begin_ = end_ = 0;
  if (!buffer_) buffer_ = std::make_unique<char[]>(kBufferSize);
}

void LocalFile::OpenForReading(const std::string& path) {
  Close();
  Opened(native_file::OpenForReading(path), path, false);
}

void LocalFile::OpenForWriting(const std::string& path) {
  Close();
  Opened(native_file::OpenForWriting(path), path, true);
}

std::int64_t LocalFile::Length() const {
  if (!IsOpen()) RaiseFailure(FailureKind::BadFileName);
  return native_file::Size(file_, path_);
}

std::size_t LocalFile::Read(char* buffer, std::size_t size) {
  if (!IsOpen() || writing_) RaiseFailure(FailureKind::BadFileName);
  std::size_t got = 0;
  while (got < size) {
    // With 10000 bytes held and 70000 asked for, the held bytes are copied first; the remaining
    // 60000 are below 65536 and come through a refill.
    if (begin_ == end_) {
      // Large reads go straight to the caller's buffer.
      if (size - got >= kBufferSize) return got + native_file::ReadSome(file_, buffer + got, size - got, path_);
      begin_ = 0;
      end_ = native_file::ReadSome(file_, buffer_.get(), kBufferSize, path_);
      if (end_ == 0) break;
    }
    const std::size_t n = std::min(size - got, end_ - begin_);
    std::memcpy(buffer + got, buffer_.get() + begin_, n);
    begin_ += n;
    got += n;
  }
  return got;
}

void LocalFile::SeekTo(std::int64_t offset) {
  if (!IsOpen() || writing_) RaiseFailure(FailureKind::BadFileName);
  native_file::SeekTo(file_, offset, path_);
  // The held bytes belong to the old position.
  begin_ = end_ = 0;
}

void LocalFile::WriteThrough(const char* data, std::size_t size) {
  try {
    native_file::WriteAll(file_, data, size, path_);
  } catch (...) {
    failed_ = true;
    throw;
  }
}

void LocalFile::Flush() {
  if (end_ == 0) return;
  const std::size_t waiting = end_;
  // Cleared before writing, so that Close does not write the same bytes again after a failure.
  end_ = 0;
  WriteThrough(buffer_.get(), waiting);
}

void LocalFile::Write(const char* data, std::size_t size) {
  if (!IsOpen() || !writing_) RaiseFailure(FailureKind::BadFileName);
  if (failed_) RaiseFailure(FailureKind::PathAccessError, path_);
  // With 60000 bytes waiting, 10000 more would make 70000, so the 60000 go out first. This also
  // keeps the order when a large block bypasses the buffer.
  if (end_ + size > kBufferSize) Flush();
  if (size >= kBufferSize) {
    WriteThrough(data, size);
    return;
  }
  std::memcpy(buffer_.get() + end_, data, size);
  end_ += size;
}

void LocalFile::Finish() {
  if (!IsOpen()) return;
  if (failed_) {
    Close();
    RaiseFailure(FailureKind::PathAccessError, path_ + " could not be written whole");
  }
  try {
    if (writing_) Flush();
  } catch (...) {
    Close();
    throw;
  }
  const native_file::Handle file = file_;
  // Forgotten before the close that may throw, so the handle is not closed twice.
  file_ = native_file::kNoFile;
  native_file::CloseChecked(file, path_);
}

bool LocalFile::Close() {
  if (!IsOpen()) return true;
  bool ok = !failed_;
  if (writing_) {
    try {
      Flush();
    } catch (...) {
      ok = false;
    }
  }
  // The close stands first: `ok && Close` would leave the file open after a failed flush.
  ok = native_file::Close(file_) && ok;
  file_ = native_file::kNoFile;
  return ok;
}

}  // namespace local_files
