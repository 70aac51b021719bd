/*
 * Holds a journal through one open descriptor and an exclusive flock on it. Create and TakeOver
 * first let go of any journal already held, and set the descriptor and path together only after
 * their steps have succeeded. Write, Read and Remove act on that descriptor and do nothing without
 * it.
 */
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "upload_job/journal_file.h"

namespace upload_job {

namespace {

// Truncates first so that a shorter text leaves no tail of the longer one before it. A partial
// write goes on from `done`: of 100 bytes with 60 taken, the next call writes 40 at offset 60.
bool WriteWhole(int fd, const std::string& text) {
  if (ftruncate(fd, 0) != 0) return false;
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = pwrite(fd, text.data() + done, text.size() - done, static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return fdatasync(fd) == 0;
}

}  // namespace

JournalFile::~JournalFile() { Close(); }

void JournalFile::Close() {
  if (handle_ != kNone) ::close(static_cast<int>(handle_));
  handle_ = kNone;
}

bool JournalFile::Create(const std::string& path, const std::string& text) {
  Close();
  const std::string folder = path.substr(0, path.find_last_of('/'));
  if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return false;
  // Made whole under a name no other job looks at, locked, then put in place: a job that
  // scans the folder never meets it unlocked or empty.
  const std::string fresh = path + ".new";
  const int fd = ::open(fresh.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  // The lock belongs to the open file, not to its name, so it is still held after the rename.
  if (flock(fd, LOCK_EX | LOCK_NB) != 0 || !WriteWhole(fd, text) || rename(fresh.c_str(), path.c_str()) != 0) {
    ::unlink(fresh.c_str());
    ::close(fd);
    return false;
  }
  handle_ = fd;
  path_ = path;
  return true;
}

bool JournalFile::TakeOver(const std::string& path) {
  Close();
  // O_NONBLOCK keeps the open from hanging on a FIFO that stands under this name; the S_ISREG test
  // below then turns it away.
  const int fd = ::open(path.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  struct stat info {};
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    return false;
  }
  handle_ = fd;
  path_ = path;
  return true;
}

bool JournalFile::Write(const std::string& text) {
  return handle_ != kNone && WriteWhole(static_cast<int>(handle_), text);
}

std::optional<std::string> JournalFile::Read(std::size_t limit) {
  if (handle_ == kNone) return std::nullopt;
  std::string text(limit, '\0');
  const ssize_t n = pread(static_cast<int>(handle_), text.data(), limit, 0);
  if (n < 0) return std::nullopt;
  text.resize(static_cast<std::size_t>(n));
  return text;
}

void JournalFile::Remove() {
  if (handle_ == kNone) return;
  ::unlink(path_.c_str());
  Close();
}

std::vector<std::string> JournalFile::ListFolder(const std::string& folder, const std::string& suffix) {
  std::vector<std::string> paths;
  DIR* dir = opendir(folder.c_str());
  if (!dir) return paths;
  while (const dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    // Strictly longer: a name that is nothing but the suffix is passed over.
    if (name.size() > suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0) {
      paths.push_back(folder + "/" + name);
    }
  }
  closedir(dir);
  return paths;
}

}  // namespace upload_job
