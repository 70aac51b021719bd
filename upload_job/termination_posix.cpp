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

}  // namespace

void WatchForTermination(TerminationHandlers handlers) {
  sigset_t requests;
  sigemptyset(&requests);
  for (const int signal : {SIGTERM, SIGINT, SIGHUP}) sigaddset(&requests, signal);
  pthread_sigmask(SIG_BLOCK, &requests, nullptr);
  std::thread([requests, handlers = std::move(handlers)] {
    int signal = 0;
    while (sigwait(&requests, &signal) != 0) {
    }
    const std::string name = SignalName(signal);
    handlers.onRequest(name);
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(handlers.grace);
    timespec grace{static_cast<time_t>(seconds.count()),
                   static_cast<long>(std::chrono::nanoseconds(handlers.grace - seconds).count())};
    siginfo_t second{};
    int got = -1;
    do {
      got = sigtimedwait(&requests, &second, &grace);
    } while (got < 0 && errno == EINTR);
    if (got > 0) std::_Exit(handlers.statusOnSecond);
    handlers.onNoAnswer(name);
  }).detach();
}

}  // namespace upload_job
