#pragma once
// A local file read or written as raw bytes, in sequence, through a buffer of its own, and
// closed when the object goes. Failures throw our failure kinds (file not found, permission
// denied, disk full ...) naming the path.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "local_files/native_file.h"

namespace local_files {

class LocalFile {
 public:
  static constexpr std::size_t kBufferSize = 64 * 1024;

  LocalFile() = default;
  ~LocalFile() { Close(); }
  LocalFile(const LocalFile&) = delete;
  LocalFile& operator=(const LocalFile&) = delete;

  void OpenForReading(const std::string& path);
  // Creates the file or empties an existing one.
  void OpenForWriting(const std::string& path);
  std::int64_t Length() const;
  // Reads up to size bytes; fewer only at the end of the file.
  std::size_t Read(char* buffer, std::size_t size);
  // The next read starts at byte `offset` of a file open for reading.
  void SeekTo(std::int64_t offset);
  void Write(const char* data, std::size_t size);
  // Writes what waits and closes; throws, saying why, when the file could not be written
  // whole (a disk full, a size limit ...).
  void Finish();
  // Closes quietly; false when the last writes could not be completed.
  bool Close();
  bool IsOpen() const { return file_ != native_file::kNoFile; }
  // Whether others than its owner may read or write the open file.
  bool OthersMayAccess() const { return native_file::OthersMayAccess(file_); }

  // The length of a regular file, found without opening it; nothing when there is none.
  static std::optional<std::int64_t> SizeOf(const std::string& path) { return native_file::SizeOfPath(path); }

 private:
  void Opened(native_file::Handle file, const std::string& path, bool writing);
  // Writes to the file itself; a failure marks the file as not whole.
  void WriteThrough(const char* data, std::size_t size);
  void Flush();

  native_file::Handle file_ = native_file::kNoFile;
  std::string path_;
  bool writing_ = false;
  bool failed_ = false;  // a write failed: the file is not whole
  std::unique_ptr<char[]> buffer_;
  std::size_t begin_ = 0;  // reading: the next byte; writing: 0
  std::size_t end_ = 0;    // reading: bytes held; writing: bytes waiting
};

}  // namespace local_files
