#pragma once
// The job's clocks: the millisecond tick, the local time of day, and the pause. Each comes
// from a replaceable source so that tests can set any reading without waiting.
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

#include "diagnostics/module_state.h"

namespace diagnostics {

struct ClockSources {
  // The system's millisecond counter since boot, as an unsigned 32-bit count that wraps.
  std::function<std::uint32_t()> tickCount;
  // Milliseconds on a 64-bit count that never folds or goes back: what the watchdog and the
  // upload's duration measure with.
  std::function<std::int64_t()> milliseconds;
  std::function<Lib_Tools_Data_Upload::SystemTime()> localTime;
  std::function<void(std::chrono::milliseconds)> sleep;
};

ClockSources& Clocks();
void ResetClockSources();

// hh:mm:ss:mmm of a reading, as TimingMilliSec writes it, for a thread of its own: it
// touches no shared state.
std::string TimeOfDayText(const Lib_Tools_Data_Upload::SystemTime& time);

}  // namespace diagnostics

namespace Lib_Tools_Data_Upload {

// A millisecond count that is never negative (see the mapping in clock.cpp).
std::int32_t ZanthGetTickCount();

// The local time of day as hh:mm:ss:mmm.
std::string TimingMilliSec();

}  // namespace Lib_Tools_Data_Upload
