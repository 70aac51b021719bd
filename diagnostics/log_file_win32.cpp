#include <algorithm>
#include <optional>

#include <windows.h>

#include "diagnostics/log_file.h"
#include "diagnostics/platform_text_win32.h"

namespace diagnostics {

namespace {

// Windows locks are mandatory: a lock on the data would stop the append that goes ahead
// without it. Jobs lock one byte far past any end instead, as a mutex between them.
OVERLAPPED LockPlace() {
  OVERLAPPED place{};
  place.Offset = 0xFFFFFFFE;
  place.OffsetHigh = 0x7FFFFFFF;
  return place;
}

bool LockWithin(HANDLE file, std::chrono::steady_clock::time_point deadline) {
  for (;;) {
    OVERLAPPED place = LockPlace();
    if (LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &place)) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    Sleep(10);
  }
}

// The folders of a path, made where missing (as mkdir -p); either separator.
void MakeFoldersOf(const std::wstring& path) {
  for (auto at = path.find_first_of(L"\\/", 1); at != std::wstring::npos; at = path.find_first_of(L"\\/", at + 1)) {
    if (at == 2 && path[1] == L':') continue;  // "C:\"
    CreateDirectoryW(path.substr(0, at).c_str(), nullptr);
  }
}

// The reparse point a handle stands on, opened as itself; none when it is no reparse point.
std::optional<DWORD> ReparseTag(HANDLE file) {
  FILE_ATTRIBUTE_TAG_INFO info{};
  if (!GetFileInformationByHandleEx(file, FileAttributeTagInfo, &info, sizeof info) ||
      (info.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
    return std::nullopt;
  }
  return info.ReparseTag;
}

HANDLE CreateForAppend(const std::wstring& path, DWORD flags) {
  return CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                     FILE_ATTRIBUTE_NORMAL | flags, nullptr);
}

// The log itself, never what a link under its name points to: the name is opened as a reparse
// point first, so that a job run by a privileged user never appends to (or creates) the file a
// symbolic link or a junction names. Other reparse points (a cloud folder's placeholders) are
// files of the user's, opened as usual.
HANDLE OpenNotFollowing(const std::wstring& path) {
  const HANDLE file = CreateForAppend(path, FILE_FLAG_OPEN_REPARSE_POINT);
  if (file == INVALID_HANDLE_VALUE) return file;
  const std::optional<DWORD> tag = ReparseTag(file);
  if (!tag) return file;
  CloseHandle(file);
  if (IsReparseTagNameSurrogate(*tag)) {
    SetLastError(ERROR_CANT_ACCESS_FILE);
    return INVALID_HANDLE_VALUE;
  }
  return CreateForAppend(path, 0);
}

// Opens the log for appending. A program that holds it open without sharing writing (as a
// spreadsheet does) refuses the open the way another job's lock refuses the lock: it is tried
// again until the same deadline.
HANDLE OpenForAppend(const std::wstring& path, std::chrono::steady_clock::time_point deadline) {
  for (;;) {
    const HANDLE file = OpenNotFollowing(path);
    if (file != INVALID_HANDLE_VALUE || GetLastError() != ERROR_SHARING_VIOLATION ||
        std::chrono::steady_clock::now() >= deadline) {
      return file;
    }
    Sleep(10);
  }
}

std::size_t WriteAll(HANDLE file, const std::string& data) {
  std::size_t done = 0;
  while (done < data.size()) {
    DWORD written = 0;
    const auto size = static_cast<DWORD>(std::min<std::size_t>(data.size() - done, 1u << 20));
    if (!WriteFile(file, data.data() + done, size, &written, nullptr) || written == 0) break;
    done += written;
  }
  return done;
}

std::int64_t SizeOf(HANDLE file) {
  LARGE_INTEGER size{};
  return GetFileSizeEx(file, &size) ? size.QuadPart : -1;
}

// Cuts a file back to `length` through a handle of its own: the appending one may only append.
bool CutBack(const std::wstring& path, std::int64_t length) {
  const HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  LARGE_INTEGER at{};
  at.QuadPart = length;
  const bool cut = SetFilePointerEx(file, at, nullptr, FILE_BEGIN) && SetEndOfFile(file);
  CloseHandle(file);
  return cut;
}

}  // namespace

bool AppendBlockLocked(const std::string& path, const std::function<std::string()>& makeBlock,
                       std::chrono::milliseconds lockWait) {
  const auto deadline = std::chrono::steady_clock::now() + lockWait;
  const std::wstring wide = WidePathFromUtf8(path);
  MakeFoldersOf(wide);
  const HANDLE file = OpenForAppend(wide, deadline);
  if (file == INVALID_HANDLE_VALUE) return false;
  // Only a file on a disk: a pipe or a device under the name is refused.
  if (GetFileType(file) != FILE_TYPE_DISK) {
    CloseHandle(file);
    return false;
  }
  const bool locked = LockWithin(file, deadline);
  bool whole = false;
  try {
    const std::string block = makeBlock();
    const std::int64_t before = SizeOf(file);
    const std::size_t written = WriteAll(file, block);
    whole = written == block.size();
    if (!whole && written > 0 && before >= 0 &&
        (locked || SizeOf(file) == before + static_cast<std::int64_t>(written))) {
      CutBack(wide, before);
    }
  } catch (...) {
    CloseHandle(file);
    throw;
  }
  if (locked) {
    OVERLAPPED place = LockPlace();
    UnlockFileEx(file, 0, 1, 0, &place);
  }
  const bool closed = CloseHandle(file) != 0;
  return whole && closed;
}

}  // namespace diagnostics
