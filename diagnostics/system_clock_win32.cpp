/*
 * Reads uptime, local time and the UTC offset from the Windows clock calls. The offset comes from
 * converting an instant to local file time and taking the difference.
 */
#include <windows.h>

#include "diagnostics/epoch.h"
#include "diagnostics/system_clock.h"

namespace diagnostics {

using Lib_Tools_Data_Upload::SystemTime;

std::uint32_t SystemTickCount() { return GetTickCount(); }

std::int64_t SystemMilliseconds() { return static_cast<std::int64_t>(GetTickCount64()); }

SystemTime SystemLocalTime() {
  SYSTEMTIME local{};
  GetLocalTime(&local);
  SystemTime time;
  time.wYear = local.wYear;
  time.wMonth = local.wMonth;
  time.wDayOfWeek = local.wDayOfWeek;
  time.wDay = local.wDay;
  time.wHour = local.wHour;
  time.wMinute = local.wMinute;
  time.wSecond = local.wSecond;
  time.wMilliseconds = local.wMilliseconds;
  return time;
}

std::optional<std::int64_t> UtcOffsetSeconds(std::int64_t unixSeconds) {
  // As the platform converts file times: FileTimeToLocalFileTime, with today's bias.
  const auto ticks = static_cast<std::uint64_t>((unixSeconds + kSecondsFrom1601To1970) * kFileTimeTicksPerSecond);
  // A FILETIME holds its 64-bit tick count as two 32-bit halves; they are joined again after the
  // conversion.
  FILETIME utc{static_cast<DWORD>(ticks & 0xFFFFFFFFu), static_cast<DWORD>(ticks >> 32)};
  FILETIME local{};
  if (!FileTimeToLocalFileTime(&utc, &local)) return std::nullopt;
  const auto localTicks = (static_cast<std::uint64_t>(local.dwHighDateTime) << 32) | local.dwLowDateTime;
  // Both counts are made signed before subtracting, since west of UTC the difference is negative:
  // five hours behind gives -18000.
  return (static_cast<std::int64_t>(localTicks) - static_cast<std::int64_t>(ticks)) / kFileTimeTicksPerSecond;
}

}  // namespace diagnostics
