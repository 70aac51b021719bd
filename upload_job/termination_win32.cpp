#include <windows.h>

#include <atomic>
#include <cstdlib>
#include <thread>

#include "diagnostics/clock.h"
#include "upload_job/job_limits.h"
#include "upload_job/termination.h"

namespace upload_job {

namespace {

TerminationHandlers* handlersInForce = nullptr;
std::atomic<bool> requested{false};
std::atomic<std::int64_t> firstRequestMs{0};

TerminationRequest RequestOf(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT: return {"Ctrl-C", std::nullopt};
    case CTRL_BREAK_EVENT: return {"Ctrl-Break", std::nullopt};
    case CTRL_CLOSE_EVENT: return {"the console's close", kCloseNotice};
    case CTRL_LOGOFF_EVENT: return {"the user's logoff", kCloseNotice};
    default: return {"the system's shutdown", kCloseNotice};
  }
}

// Returning from a close, logoff or shutdown event ends the process at once: the thread
// stays until the job (or the system, at the end of its notice) ends it.
BOOL StayUntilEnded(const TerminationRequest& request) {
  if (request.notice) Sleep(INFINITE);
  return TRUE;
}

// Runs on a thread the system starts for each event.
BOOL WINAPI OnConsoleEvent(DWORD event) {
  const TerminationRequest request = RequestOf(event);
  const std::int64_t now = diagnostics::Clocks().milliseconds();
  if (requested.exchange(true)) {
    // 0: the first is still being noted, so this one came with it.
    const std::int64_t first = firstRequestMs.load();
    if (first != 0 && IsSecondRequest(std::chrono::milliseconds(now - first))) {
      std::_Exit(handlersInForce->statusOnSecond);
    }
    return StayUntilEnded(request);
  }
  firstRequestMs = now;
  handlersInForce->onRequest(request);
  Sleep(static_cast<DWORD>(AnswerWait(*handlersInForce, request).count()));
  handlersInForce->onNoAnswer(request);
  return StayUntilEnded(request);
}

}  // namespace

void WatchForTermination(TerminationHandlers handlers) {
  handlersInForce = new TerminationHandlers(std::move(handlers));  // lives as long as the process
  SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
}

}  // namespace upload_job
