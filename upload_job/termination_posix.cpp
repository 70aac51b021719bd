/*
 * Blocks the termination signals and hands them to one detached thread, which takes them
 * synchronously, so the handlers run as ordinary code and not inside a signal handler. The thread
 * reports the first request, then listens until the answer time: a repeat after the gap ends the
 * process, and if none comes, onNoAnswer runs.
 */
#include <pthread.h>
#include <signal.h>

#include <cerrno>
#include <cstdlib>
#include <thread>

#include "upload_job/termination.h"

namespace upload_job {

namespace {

std::string SignalName(int signal) {
  switch (signal) {
    case SIGTERM: return "SIGTERM";
    case SIGINT: return "SIGINT";
    case SIGHUP: return "SIGHUP";
    default: return "signal " + std::to_string(signal);
  }
}

timespec AsTimespec(std::chrono::nanoseconds span) {
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(span);
  // 1500 ms becomes 1 s and 500000000 ns, as tv_nsec must stay below a second.
  return {static_cast<time_t>(seconds.count()), static_cast<long>((span - seconds).count())};
}

// Waits for the next request until `until`; false when none came.
bool NextRequest(const sigset_t& requests, std::chrono::steady_clock::time_point until) {
  for (;;) {
    // Worked out afresh on each turn, so an interrupted wait does not push back the deadline.
    const auto left = until - std::chrono::steady_clock::now();
    if (left <= std::chrono::nanoseconds(0)) return false;
    const timespec wait = AsTimespec(left);
    siginfo_t info{};
    if (sigtimedwait(&requests, &info, &wait) > 0) return true;
    if (errno != EINTR && errno != EAGAIN) return false;
  }
}

}  // namespace

void WatchForTermination(TerminationHandlers handlers) {
  sigset_t requests;
  sigemptyset(&requests);
  for (const int signal : {SIGTERM, SIGINT, SIGHUP}) sigaddset(&requests, signal);
  // The new thread inherits this mask; unblocked, a signal's default action would end the process
  // before sigwait took it.
  pthread_sigmask(SIG_BLOCK, &requests, nullptr);
  std::thread([requests, handlers = std::move(handlers)] {
    int signal = 0;
    while (sigwait(&requests, &signal) != 0) {
    }
    const auto first = std::chrono::steady_clock::now();
    const TerminationRequest request{SignalName(signal), std::nullopt};
    handlers.onRequest(request);
    // Counted from the first request, so time spent in onRequest uses up part of the wait.
    const auto answerBy = first + AnswerWait(handlers, request);
    while (NextRequest(requests, answerBy)) {
      const auto since = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - first);
      if (IsSecondRequest(since)) std::_Exit(handlers.statusOnSecond);
    }
    handlers.onNoAnswer(request);
  }).detach();
}

}  // namespace upload_job
