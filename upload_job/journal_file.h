#pragma once
// A small file on local disk that one live process holds locked for as long as it runs; the
// operating system drops the lock when the process ends, however it ends, so that a file
// nobody holds was left by a job that is no more.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace upload_job {

class JournalFile {
 public:
  JournalFile() = default;
  ~JournalFile();  // the lock goes, the file stays
  JournalFile(const JournalFile&) = delete;
  JournalFile& operator=(const JournalFile&) = delete;

  // Makes `path` (its folder too, never through a symbolic link) with `text` in it, flushed
  // to disk, and holds its lock; false when it cannot.
  bool Create(const std::string& path, const std::string& text);
  // Opens a journal another job left and takes its lock: false while that job lives, or
  // when the file cannot be opened.
  bool TakeOver(const std::string& path);
  // Replaces the whole text and flushes it to disk; false when it could not.
  bool Write(const std::string& text);
  // The text, at most `limit` bytes of it; nothing when it cannot be read.
  std::optional<std::string> Read(std::size_t limit);
  // Removes the file, its lock held to the end.
  void Remove();
  bool IsOpen() const { return handle_ != kNone; }

  // The regular files in `folder` whose names end with `suffix`, full paths.
  static std::vector<std::string> ListFolder(const std::string& folder, const std::string& suffix);

 private:
  static constexpr std::intptr_t kNone = -1;
  void Close();
  std::string path_;
  std::intptr_t handle_ = kNone;
};

}  // namespace upload_job
