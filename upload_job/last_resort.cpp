/*
 * Runs one thread that waits for a deadline or a stop, whichever comes first; the destructor joins
 * it, and so waits out an `onExpiry` already running.
 */
#include "upload_job/last_resort.h"

namespace upload_job {

LastResort::LastResort(std::chrono::milliseconds after, std::function<void()> onExpiry) {
  const auto end = std::chrono::steady_clock::now() + after;
  thread_ = std::thread([this, end, onExpiry = std::move(onExpiry)] {
    {
      std::unique_lock<std::mutex> lock(mutex_);
      if (stop_.wait_until(lock, end, [this] { return stopped_; })) return;
    }
    onExpiry();
  });
}

LastResort::~LastResort() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopped_ = true;
  }
  stop_.notify_all();
  if (thread_.joinable()) thread_.join();
}

}  // namespace upload_job
