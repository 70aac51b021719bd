#pragma once
// The platform's clocks, one source per platform (system_clock_posix.cpp, ..._win32.cpp).
#include <cstdint>
#include <optional>

#include "diagnostics/module_state.h"

namespace diagnostics {

// Milliseconds since the system started, as an unsigned 32-bit count that wraps.
std::uint32_t SystemTickCount();
// Milliseconds since the system started, on a 64-bit count that never wraps or goes back.
std::int64_t SystemMilliseconds();
// The local date and time now.
Lib_Tools_Data_Upload::SystemTime SystemLocalTime();
// How far local time is ahead of UTC at an instant (seconds since 1970, UTC); nothing when
// the system cannot tell.
std::optional<std::int64_t> UtcOffsetSeconds(std::int64_t unixSeconds);

}  // namespace diagnostics
