#pragma once
// A local file read or written as raw bytes, in sequence, closed when the object goes.
// Failures throw our failure kinds (file not found, permission denied ...) naming the path.
#include <cstdint>
#include <cstdio>
#include <string>

class LocalFile {
 public:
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
  void Write(const char* data, std::size_t size);
  // False when the last writes could not be flushed.
  bool Close();
  bool IsOpen() const { return file_ != nullptr; }
  int Descriptor() const { return file_ == nullptr ? -1 : fileno(file_); }

 private:
  void Open(const std::string& path, int flags, const char* mode);
  std::FILE* file_ = nullptr;
  std::string path_;
};

// Sizes and byte counts are 32-bit in the class's interface: a count of 2 GiB or more is
// reported as 2147483647, the largest value that fits, never as a negative number.
std::int32_t SaturatedCount(std::int64_t count);
