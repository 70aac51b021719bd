/*
 * Reads uptime, local time and the UTC offset from the POSIX clock and time-zone calls. The 32-bit
 * tick count is cut from the 64-bit uptime, so both run on the same clock.
 */
#include <ctime>

#include "diagnostics/system_clock.h"

namespace diagnostics {

using Lib_Tools_Data_Upload::SystemTime;

std::int64_t SystemMilliseconds() {
  // Boot time keeps counting while the machine sleeps, as the system's tick count does.
  timespec now{};
  clock_gettime(CLOCK_BOOTTIME, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// The cast keeps the low 32 bits, so the count starts again from 0 after about 49.7 days.
std::uint32_t SystemTickCount() { return static_cast<std::uint32_t>(SystemMilliseconds()); }

SystemTime SystemLocalTime() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  std::tm local{};
  localtime_r(&now.tv_sec, &local);
  SystemTime time;
  // tm counts years from 1900 and months from 0: 124 and 0 stand for January 2024.
  time.wYear = static_cast<std::uint16_t>(local.tm_year + 1900);
  time.wMonth = static_cast<std::uint16_t>(local.tm_mon + 1);
  time.wDayOfWeek = static_cast<std::uint16_t>(local.tm_wday);
  time.wDay = static_cast<std::uint16_t>(local.tm_mday);
  time.wHour = static_cast<std::uint16_t>(local.tm_hour);
  time.wMinute = static_cast<std::uint16_t>(local.tm_min);
  time.wSecond = static_cast<std::uint16_t>(local.tm_sec);
  time.wMilliseconds = static_cast<std::uint16_t>(now.tv_nsec / 1000000);
  return time;
}

std::optional<std::int64_t> UtcOffsetSeconds(std::int64_t unixSeconds) {
  const auto seconds = static_cast<std::time_t>(unixSeconds);
  std::tm local{};
  if (localtime_r(&seconds, &local) == nullptr) return std::nullopt;
  // Seconds east of UTC, daylight saving at that instant included: 3600 for one hour ahead.
  return static_cast<std::int64_t>(local.tm_gmtoff);
}

}  // namespace diagnostics
