#pragma once
// Requests from outside to end the job: SIGTERM, SIGINT (Ctrl-C) and SIGHUP on POSIX; the
// console's Ctrl-C, Ctrl-Break and close on Windows. termination.cpp, and one source per
// platform (termination_posix.cpp, termination_win32.cpp).
#include <chrono>
#include <functional>
#include <optional>
#include <string>

namespace upload_job {

struct TerminationRequest {
  std::string name;  // "SIGTERM", "Ctrl-C" ...
  // How long the system lets the process live after the request (the console's close);
  // none when it waits for the job.
  std::optional<std::chrono::milliseconds> notice;
};

struct TerminationHandlers {
  // The first request, on a thread of its own: the job is to end as it would for the watchdog.
  std::function<void(const TerminationRequest&)> onRequest;
  // The job has not answered within AnswerWait: it is stuck where nothing reaches it, and
  // must end without it (with a notice, only if it has not written its log yet).
  std::function<void(const TerminationRequest&)> onNoAnswer;
  std::chrono::milliseconds grace{0};
  // A second request ends the process at once, with this status and nothing more.
  int statusOnSecond = 0;
};

// Whether a request that comes `sinceFirst` after the first is a second one. Requests that
// come together are one: GNU timeout signals the job, then its process group, at once.
bool IsSecondRequest(std::chrono::milliseconds sinceFirst);
// How long the watcher waits for the job to answer `request` before onNoAnswer: the grace,
// or within a notice what leaves room for the log.
std::chrono::milliseconds AnswerWait(const TerminationHandlers& handlers, const TerminationRequest& request);

// Call before any other thread starts: on POSIX the signals are then kept from every thread
// but the one that waits for them.
void WatchForTermination(TerminationHandlers handlers);

}  // namespace upload_job
