#pragma once
// Where the two counts of time that the system meets begin: file times (100-nanosecond
// intervals) at 1601-01-01 00:00 UTC, Unix times (seconds) at 1970-01-01 00:00 UTC.
#include <cstdint>

namespace diagnostics {

inline constexpr std::int64_t kSecondsFrom1601To1970 = 11644473600LL;
inline constexpr std::int64_t kFileTimeTicksPerSecond = 10000000LL;

}  // namespace diagnostics
