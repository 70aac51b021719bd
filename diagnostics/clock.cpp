/*
 * Serves ticks, local time and pauses from one replaceable set of sources, and writes readings as
 * text. A member swapped through Clocks() changes what ZanthGetTickCount and TimingMilliSec read
 * until ResetClockSources puts the system's own back. TimingMilliSec leaves its reading in the
 * shared LocalTimeBuffer; TimeOfDayText works on its argument alone.
 */
#include "diagnostics/clock.h"

#include <cstdio>
#include <cstdlib>
#include <thread>

#include "diagnostics/number_format.h"
#include "diagnostics/procedure_steps.h"
#include "diagnostics/system_clock.h"

namespace diagnostics {

namespace {

ClockSources RealClocks() {
  return {SystemTickCount, SystemMilliseconds, SystemLocalTime,
          [](std::chrono::milliseconds pause) { std::this_thread::sleep_for(pause); }};
}

ClockSources sources = RealClocks();

}  // namespace

ClockSources& Clocks() { return sources; }

void ResetClockSources() { sources = RealClocks(); }

std::string TimeOfDayText(const Lib_Tools_Data_Upload::SystemTime& time) {
  char text[16];
  // The remainders cap each field's width, so even an out-of-range reading gives 12 characters and
  // a NUL, which fit in 16.
  std::snprintf(text, sizeof text, "%02u:%02u:%02u:%03u", time.wHour % 100u, time.wMinute % 100u, time.wSecond % 100u,
                time.wMilliseconds % 1000u);
  return text;
}

}  // namespace diagnostics

namespace Lib_Tools_Data_Upload {

using namespace diagnostics;

std::int32_t ZanthGetTickCount() {
  auto steps = ProcedureSteps::RecordAndReport("Lib_Tools_Data_Upload:ZanthGetTickCount", -1);
  std::int32_t result = 0;
  std::int32_t t = 0;
  steps.Run(43320, [&] { t = static_cast<std::int32_t>(sources.tickCount()); });
  // Past 2^31 ms of uptime the signed reading is negative: fold it back to 1, 0, 1, 2 ...
  // so the counter never goes below zero.
  if (steps.Test(43330, [&] { return t >= 0; })) {
    result = t;
  } else {
    // Reading -2147483648 gives 1, -2147483647 gives 0, and -1, the last before the counter wraps,
    // gives 2147483646. A difference of two results taken across the fold is therefore not elapsed
    // time.
    result = static_cast<std::int32_t>(std::llabs(-2147483647LL - t));
  }
  return result;
}

std::string TimingMilliSec() {
  auto steps = ProcedureSteps::RecordAndReport("Lib_Tools_Data_Upload:TimingMilliSec", -1);
  std::string result;
  steps.Run(46710, [&] { LocalTimeBuffer = sources.localTime(); });
  steps.Run(46720, [&] {
    char hms[16];
    std::snprintf(hms, sizeof hms, "%02u:%02u:%02u", LocalTimeBuffer.wHour % 100u,
                  LocalTimeBuffer.wMinute % 100u, LocalTimeBuffer.wSecond % 100u);
    result = std::string(hms) + ":" + N2S(LocalTimeBuffer.wMilliseconds, 3, 0, "0");
  });
  return result;
}

}  // namespace Lib_Tools_Data_Upload
