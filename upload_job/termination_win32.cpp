#include <windows.h>

#include <atomic>
#include <cstdlib>
#include <thread>

#include "upload_job/termination.h"

namespace upload_job {

namespace {

TerminationHandlers* handlersInForce = nullptr;
std::atomic<int> requests{0};

std::string EventName(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT: return "Ctrl-C";
    case CTRL_BREAK_EVENT: return "Ctrl-Break";
    case CTRL_CLOSE_EVENT: return "the console's close";
    case CTRL_LOGOFF_EVENT: return "the user's logoff";
    default: return "the system's shutdown";
  }
}

// Runs on a thread the system starts for each event. Returning ends the process for a
// close, logoff or shutdown: the handler waits (the job ends the process before) up to the
// grace, then ends it without the job.
BOOL WINAPI OnConsoleEvent(DWORD event) {
  if (requests.fetch_add(1) > 0) std::_Exit(handlersInForce->statusOnSecond);
  const std::string name = EventName(event);
  handlersInForce->onRequest(name);
  std::this_thread::sleep_for(handlersInForce->grace);
  handlersInForce->onNoAnswer(name);
  return TRUE;
}

}  // namespace

void WatchForTermination(TerminationHandlers handlers) {
  handlersInForce = new TerminationHandlers(std::move(handlers));  // lives as long as the process
  SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
}

}  // namespace upload_job
