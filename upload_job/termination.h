#pragma once
// Requests from outside to end the job: SIGTERM, SIGINT (Ctrl-C) and SIGHUP on POSIX; the
// console's Ctrl-C, Ctrl-Break and close on Windows. One source per platform
// (termination_posix.cpp, termination_win32.cpp).
#include <chrono>
#include <functional>
#include <string>

namespace upload_job {

struct TerminationHandlers {
  // The first request, named ("SIGTERM", "Ctrl-C" ...), on a thread of its own: the job is
  // to end as it would for the watchdog.
  std::function<void(const std::string& name)> onRequest;
  // The job has not ended within `grace` of the first request: it is stuck where nothing
  // reaches it, and must end without it.
  std::function<void(const std::string& name)> onNoAnswer;
  std::chrono::milliseconds grace{0};
  // A second request ends the process at once, with this status and nothing more.
  int statusOnSecond = 0;
};

// Call before any other thread starts: on POSIX the signals are then kept from every thread
// but the one that waits for them.
void WatchForTermination(TerminationHandlers handlers);

}  // namespace upload_job
