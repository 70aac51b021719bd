#include "diagnostics/bounded_call.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace diagnostics {

bool FinishesWithin(std::chrono::milliseconds limit, std::function<void()> work) {
  struct Shared {
    std::mutex mutex;
    std::condition_variable ended;
    bool done = false;
  };
  auto shared = std::make_shared<Shared>();
  std::thread worker;
  try {
    worker = std::thread([shared, work = std::move(work)] {
      try {
        work();
      } catch (...) {
        // Said by what the work left behind, or not at all.
      }
      std::lock_guard<std::mutex> lock(shared->mutex);
      shared->done = true;
      shared->ended.notify_all();
    });
  } catch (const std::system_error&) {
    return false;  // no thread to be had
  }
  bool finished = false;
  {
    std::unique_lock<std::mutex> lock(shared->mutex);
    finished = shared->ended.wait_for(lock, limit, [&] { return shared->done; });
  }
  // Work that finished is waited for to its thread's very end: a process that ends while a
  // thread is still on its way out is killed outright under wine. Work still running is
  // left to itself.
  if (finished) {
    worker.join();
  } else {
    worker.detach();
  }
  return finished;
}

}  // namespace diagnostics
