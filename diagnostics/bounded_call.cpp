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
  try {
    std::thread([shared, work = std::move(work)] {
      try {
        work();
      } catch (...) {
        // Said by what the work left behind, or not at all.
      }
      std::lock_guard<std::mutex> lock(shared->mutex);
      shared->done = true;
      shared->ended.notify_all();
    }).detach();
  } catch (const std::system_error&) {
    return false;  // no thread to be had
  }
  std::unique_lock<std::mutex> lock(shared->mutex);
  return shared->ended.wait_for(lock, limit, [&] { return shared->done; });
}

}  // namespace diagnostics
