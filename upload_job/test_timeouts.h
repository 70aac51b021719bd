#pragma once
// The job's waits made short for tests: ZANTH_TEST_TIMEOUTS holds "name=ms" pairs joined by
// commas (connect, reply, data, watchdog, last-resort), e.g. "reply=1000,watchdog=3000".
// Without it every default stands.
#include <chrono>
#include <string_view>

#include "ftp_client/layer/internet_limits.h"
#include "upload_job/job_limits.h"

namespace upload_job {

inline constexpr const char* kTestTimeoutsVariable = "ZANTH_TEST_TIMEOUTS";

struct JobTimeouts {
  ftp_client::layer::InternetTimeouts internet;
  std::chrono::milliseconds watchdog = kWatchdogLimit;
  std::chrono::milliseconds lastResort = kLastResortDelay;
};

// Applies the pairs of `text` to `timeouts`; false (nothing changed) when a pair is unknown
// or its number is not a whole count of milliseconds from 1 to 24 hours.
bool ApplyTestTimeouts(std::string_view text, JobTimeouts& timeouts);

}  // namespace upload_job
