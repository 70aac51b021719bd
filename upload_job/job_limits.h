#pragma once
// The job's bounds and defaults, each named once. Tests shorten the waits through
// ZANTH_TEST_TIMEOUTS (test_timeouts.h); nothing else changes them.
#include <chrono>
#include <cstddef>

namespace upload_job {

inline constexpr std::chrono::milliseconds kWatchdogLimit{1200000};  // twenty minutes
// How often the watchdog's timer looks at the time (it also runs at once when the time is up).
inline constexpr std::chrono::milliseconds kWatchdogTick{30000};
// How long past the watchdog's limit the last resort waits before it ends a job stuck where
// no deadline reaches.
inline constexpr std::chrono::milliseconds kLastResortDelay{30000};
// What the removal of a partial or temporary remote file may take, on the session that sent
// it or on a fresh one (after the watchdog, a signal, or a failed delivery).
inline constexpr std::chrono::milliseconds kCleanupLimit{15000};
// How much of kCleanupLimit a session in doubt (a command cut short, a lost or stalled
// connection) is given before the clean-up goes on on a fresh connection, which thus always
// has most of the bound.
inline constexpr std::chrono::milliseconds kSessionGrace{2000};
// How long a job asked to end (a signal) may take for its clean-up and log before it is
// ended without them; a second request ends it at once.
inline constexpr std::chrono::milliseconds kStopGrace = kCleanupLimit + std::chrono::milliseconds(15000);
// Requests to end that come within this of the first are the same request; a later one
// ends the job at once.
inline constexpr std::chrono::milliseconds kSecondRequestGap{1000};
// What Windows leaves a console program after the console's close (a logoff, a shutdown)
// before it ends it: the job writes its log first, then cleans up while the time lasts.
inline constexpr std::chrono::milliseconds kCloseNotice{5000};
// What is kept, within such a notice, for ending the process itself.
inline constexpr std::chrono::milliseconds kNoticeMargin{500};
// How long the ends that come from another thread (the last resort, a job that does not
// answer) wait for the log before the process ends all the same.
inline constexpr std::chrono::milliseconds kLastLogWait{2000};
// How long a message for standard error that is a file or a pipe may hold the job (a pipe
// nobody reads) before it is given up.
inline constexpr std::chrono::milliseconds kStandardErrorWait{1000};
// Retries after a lost connection ([R=n]) wait 1 s, 2 s, 4 s ... at most kRetryPauseCap.
inline constexpr std::chrono::milliseconds kFirstRetryPause{1000};
inline constexpr std::chrono::milliseconds kRetryPauseCap{30000};
// How long the job waits for a parameter file that its starter still holds open (Windows
// refuses to rename it meanwhile), trying again every kParameterClaimRetry.
inline constexpr std::chrono::milliseconds kParameterClaimWait{2000};
inline constexpr std::chrono::milliseconds kParameterClaimRetry{50};
// The most of a parameter file's first line that is read.
inline constexpr std::size_t kMaxParameterLineBytes = 64 * 1024;

}  // namespace upload_job
