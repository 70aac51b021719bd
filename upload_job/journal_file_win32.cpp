/*
 * Holds a journal through one open handle with a lock on a single byte of it. New journals are
 * locked and written under a side name, then moved into place, while left ones are opened and
 * locked as they stand; either way the handle and path are set only on success. Reads and writes
 * first move the file pointer back to the start, since each leaves it where it ended.
 */
#include <windows.h>

#include "diagnostics/platform_text_win32.h"
#include "upload_job/journal_file.h"

namespace upload_job {

namespace {

using diagnostics::WideFromUtf8;

// The lock is taken on one byte far past any journal's end: Windows' locks keep others from
// reading the bytes they cover, and the text must stay readable.
constexpr DWORD kLockOffsetHigh = 1;

HANDLE AsHandle(std::intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }

// The byte lies at offset 1 x 2^32, that is 4 GiB; Windows allows a lock past the file's end. A
// lock held elsewhere makes this fail at once instead of waiting.
bool Lock(HANDLE file) {
  OVERLAPPED at{};
  at.OffsetHigh = kLockOffsetHigh;
  return LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at) != 0;
}

// Writes over the old text from the start, then SetEndOfFile cuts the file where the pointer
// stands: 80 bytes over an old 200 leave 80. True only once the flush has succeeded too.
bool WriteWhole(HANDLE file, const std::string& text) {
  LARGE_INTEGER start{};
  if (!SetFilePointerEx(file, start, nullptr, FILE_BEGIN)) return false;
  DWORD written = 0;
  if (!WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) || written != text.size()) {
    return false;
  }
  return SetEndOfFile(file) && FlushFileBuffers(file);
}

// Sharing for deletion is what lets Create rename the file, and Remove delete it, while the handle
// is open. The reparse flag opens a link itself, not what it points to.
HANDLE OpenJournal(const std::string& path, DWORD disposition) {
  return CreateFileW(WideFromUtf8(path).c_str(), GENERIC_READ | GENERIC_WRITE,
                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, disposition,
                     FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
}

}  // namespace

JournalFile::~JournalFile() { Close(); }

void JournalFile::Close() {
  if (handle_ != kNone) CloseHandle(AsHandle(handle_));
  handle_ = kNone;
}

bool JournalFile::Create(const std::string& path, const std::string& text) {
  Close();
  const std::string folder = path.substr(0, path.find_last_of("\\/"));
  // The result is not looked at: the folder may well exist already, and when it is truly missing
  // the open below fails.
  CreateDirectoryW(WideFromUtf8(folder).c_str(), nullptr);
  const std::string fresh = path + ".new";
  const HANDLE file = OpenJournal(fresh, CREATE_NEW);
  if (file == INVALID_HANDLE_VALUE) return false;
  if (!Lock(file) || !WriteWhole(file, text) ||
      !MoveFileExW(WideFromUtf8(fresh).c_str(), WideFromUtf8(path).c_str(), MOVEFILE_REPLACE_EXISTING)) {
    CloseHandle(file);
    DeleteFileW(WideFromUtf8(fresh).c_str());
    return false;
  }
  handle_ = reinterpret_cast<std::intptr_t>(file);
  path_ = path;
  return true;
}

bool JournalFile::TakeOver(const std::string& path) {
  Close();
  const HANDLE file = OpenJournal(path, OPEN_EXISTING);
  if (file == INVALID_HANDLE_VALUE) return false;
  if (GetFileType(file) != FILE_TYPE_DISK || !Lock(file)) {
    CloseHandle(file);
    return false;
  }
  handle_ = reinterpret_cast<std::intptr_t>(file);
  path_ = path;
  return true;
}

bool JournalFile::Write(const std::string& text) { return handle_ != kNone && WriteWhole(AsHandle(handle_), text); }

std::optional<std::string> JournalFile::Read(std::size_t limit) {
  if (handle_ == kNone) return std::nullopt;
  LARGE_INTEGER start{};
  if (!SetFilePointerEx(AsHandle(handle_), start, nullptr, FILE_BEGIN)) return std::nullopt;
  std::string text(limit, '\0');
  DWORD read = 0;
  if (!ReadFile(AsHandle(handle_), text.data(), static_cast<DWORD>(limit), &read, nullptr)) return std::nullopt;
  text.resize(read);
  return text;
}

void JournalFile::Remove() {
  if (handle_ == kNone) return;
  // Shared for deletion: the name goes now, the file when its handle closes.
  DeleteFileW(WideFromUtf8(path_).c_str());
  Close();
}

std::vector<std::string> JournalFile::ListFolder(const std::string& folder, const std::string& suffix) {
  std::vector<std::string> paths;
  WIN32_FIND_DATAW entry{};
  const HANDLE find = FindFirstFileW(WideFromUtf8(folder + "\\*" + suffix).c_str(), &entry);
  if (find == INVALID_HANDLE_VALUE) return paths;
  do {
    if ((entry.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0) continue;
    const std::wstring wide = entry.cFileName;
    // The first call only measures: UTF-8 may need more bytes than there are wide characters, as
    // one "é" takes two. Given an explicit length, neither call counts a terminating zero.
    const int size = WideCharToMultiByte(CP_UTF8, 0, wide.c_str(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
    std::string name(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.c_str(), static_cast<int>(wide.size()), name.data(), size, nullptr, nullptr);
    paths.push_back(folder + "\\" + name);
  } while (FindNextFileW(find, &entry));
  FindClose(find);
  return paths;
}

}  // namespace upload_job
