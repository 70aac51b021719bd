#include <algorithm>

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

bool LockWithin(HANDLE file, std::chrono::milliseconds wait) {
  const auto deadline = std::chrono::steady_clock::now() + wait;
  for (;;) {
    OVERLAPPED place = LockPlace();
    if (LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &place)) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    Sleep(10);
  }
}

bool WriteAll(HANDLE file, const std::string& data) {
  std::size_t done = 0;
  while (done < data.size()) {
    DWORD written = 0;
    const auto size = static_cast<DWORD>(std::min<std::size_t>(data.size() - done, 1u << 20));
    if (!WriteFile(file, data.data() + done, size, &written, nullptr) || written == 0) return false;
    done += written;
  }
  return true;
}

}  // namespace

bool AppendBlockLocked(const std::string& path, const std::function<std::string()>& makeBlock,
                       std::chrono::milliseconds lockWait) {
  const HANDLE file = CreateFileW(WideFromUtf8(path).c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                  nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  const bool locked = LockWithin(file, lockWait);
  bool written = false;
  try {
    written = WriteAll(file, makeBlock());
  } catch (...) {
    CloseHandle(file);
    throw;
  }
  if (locked) {
    OVERLAPPED place = LockPlace();
    UnlockFileEx(file, 0, 1, 0, &place);
  }
  const bool closed = CloseHandle(file) != 0;
  return written && closed;
}

}  // namespace diagnostics
