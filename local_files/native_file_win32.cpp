/*
 * Wraps the Win32 file calls behind plain functions that take UTF-8 paths and an opaque Handle.
 * Opening goes through OpenDiskFile, and the Handle it returns is then passed to the size, seek,
 * read and write calls until the caller closes it. Functions that take a path beside the handle
 * use it only to name the file in a failure. Most errors end in Failed, which turns the Win32 code
 * into a failure kind; a few functions answer with a bool or an empty optional instead.
 */
#include <algorithm>

#include <windows.h>

#include "diagnostics/failure_kinds.h"
#include "diagnostics/platform_text_win32.h"
#include "local_files/native_file.h"

using diagnostics::FailureKind;
using diagnostics::RaiseFailure;
using diagnostics::WidePathFromUtf8;

namespace local_files::native_file {

namespace {

// Groups Win32 codes into failure kinds. The cases have no break, so the switch relies on
// RaiseFailure never returning.
[[noreturn]] void Failed(DWORD error, const std::string& path) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND: RaiseFailure(FailureKind::FileNotFound, path);
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_WRITE_PROTECT: RaiseFailure(FailureKind::AccessDenied, path);
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: RaiseFailure(FailureKind::DiskFull, path);
    case ERROR_INVALID_NAME:
    case ERROR_FILENAME_EXCED_RANGE: RaiseFailure(FailureKind::BadFileName, path);
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY: RaiseFailure(FailureKind::OutOfMemory, path);
    default: RaiseFailure(FailureKind::PathAccessError, path);
  }
}

HANDLE Native(Handle file) { return reinterpret_cast<HANDLE>(file); }

// A pipe, a console or a device under the name is refused: only a file on a disk is read or
// written (opening such a name never waits here: a busy pipe fails at once).
Handle OpenDiskFile(const std::string& path, DWORD access, DWORD disposition) {
  // Without FILE_SHARE_DELETE, others may read and write the file while this handle is open, but
  // cannot delete or rename it.
  const HANDLE file = CreateFileW(WidePathFromUtf8(path).c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                  nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) Failed(GetLastError(), path);
  if (GetFileType(file) != FILE_TYPE_DISK) {
    // No caller has the handle yet, so it must be closed here before the failure is raised.
    CloseHandle(file);
    RaiseFailure(FailureKind::PathAccessError, path);
  }
  return reinterpret_cast<Handle>(file);
}

}  // namespace

Handle OpenForReading(const std::string& path) { return OpenDiskFile(path, GENERIC_READ, OPEN_EXISTING); }

Handle OpenForWriting(const std::string& path) {
  // OPEN_ALWAYS keeps existing content until the disk check has passed. SetEndOfFile then cuts at
  // the current position, which is 0 after opening, so the file becomes empty.
  const Handle file = OpenDiskFile(path, GENERIC_WRITE, OPEN_ALWAYS);
  if (!SetEndOfFile(Native(file))) {
    // Read before CloseHandle, which may overwrite the last error.
    const DWORD error = GetLastError();
    CloseHandle(Native(file));
    Failed(error, path);
  }
  return file;
}

std::int64_t Size(Handle file, const std::string& path) {
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(Native(file), &size)) Failed(GetLastError(), path);
  return size.QuadPart;
}

void SeekTo(Handle file, std::int64_t offset, const std::string& path) {
  LARGE_INTEGER at{};
  at.QuadPart = offset;
  if (!SetFilePointerEx(Native(file), at, nullptr, FILE_BEGIN)) Failed(GetLastError(), path);
}

// Fills the buffer as far as the file allows: a result below `size` means the end of the file was
// reached.
std::size_t ReadSome(Handle file, char* buffer, std::size_t size, const std::string& path) {
  std::size_t got = 0;
  while (got < size) {
    DWORD n = 0;
    // ReadFile counts in 32 bits, so a request goes in steps of at most 1 GiB. A 5 GiB request
    // cast directly to DWORD would shrink to 1 GiB.
    const auto wanted = static_cast<DWORD>(std::min<std::size_t>(size - got, 1u << 30));
    if (!ReadFile(Native(file), buffer + got, wanted, &n, nullptr)) Failed(GetLastError(), path);
    if (n == 0) break;
    got += n;
  }
  return got;
}

void WriteAll(Handle file, const char* data, std::size_t size, const std::string& path) {
  while (size > 0) {
    DWORD n = 0;
    const auto wanted = static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30));
    if (!WriteFile(Native(file), data, wanted, &n, nullptr)) Failed(GetLastError(), path);
    // Moves on by what was really written, so a short write is continued with the rest.
    data += n;
    size -= n;
  }
}

bool Close(Handle file) { return CloseHandle(Native(file)) != 0; }

void CloseChecked(Handle file, const std::string& path) {
  if (!CloseHandle(Native(file))) Failed(GetLastError(), path);
}

bool OthersMayAccess(Handle /*file*/) { return false; }

// Asks by name without opening the file. A failed query, a directory and a device all give
// nullopt.
std::optional<std::int64_t> SizeOfPath(const std::string& path) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!GetFileAttributesExW(WidePathFromUtf8(path).c_str(), GetFileExInfoStandard, &data)) return std::nullopt;
  if (data.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) return std::nullopt;
  // Widened before the shift, since shifting a 32-bit value by 32 is undefined. High 1 and low 5
  // give 4294967301.
  return (static_cast<std::int64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

bool Remove(const std::string& path) { return DeleteFileW(WidePathFromUtf8(path).c_str()) != 0; }

// CREATE_NEW tests for the name and creates the file in one step, so two callers cannot both get
// it. A taken name returns false, except on the last try, where it raises like any other error.
bool CreateNew(const std::string& path, bool lastTry) {
  const HANDLE file = CreateFileW(WidePathFromUtf8(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    if (error == ERROR_FILE_EXISTS && !lastTry) return false;
    Failed(error, path);
  }
  CloseHandle(file);
  return true;
}

// Probes by asking for DELETE access, which deletes nothing by itself. A sharing violation means
// some open handle does not share deletion; a missing file or another error counts as not held.
bool HeldOpen(const std::string& path) {
  constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
  const HANDLE file = CreateFileW(WidePathFromUtf8(path).c_str(), DELETE, kShareAll, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file != INVALID_HANDLE_VALUE) {
    CloseHandle(file);
    return false;
  }
  return GetLastError() == ERROR_SHARING_VIOLATION;
}

bool MoveIfFree(const std::string& from, const std::string& to, bool& missing) {
  missing = false;
  // Flags of 0 make the move fail when `to` exists, and also when it lies on another volume.
  if (MoveFileExW(WidePathFromUtf8(from).c_str(), WidePathFromUtf8(to).c_str(), 0)) return true;
  const DWORD error = GetLastError();
  missing = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
  return false;
}

void MoveOver(const std::string& from, const std::string& to) {
  if (!MoveFileExW(WidePathFromUtf8(from).c_str(), WidePathFromUtf8(to).c_str(), MOVEFILE_REPLACE_EXISTING)) {
    Failed(GetLastError(), to);
  }
}

}  // namespace local_files::native_file
