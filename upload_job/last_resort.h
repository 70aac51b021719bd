#pragma once
// The last resort behind the watchdog: a thread of its own that runs `onExpiry` once `after`
// has passed, unless it is stopped first. It reaches a job that is stuck where no deadline
// reaches (a name look-up, a hung disk, a platform call that ignores its timeouts).
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace upload_job {

class LastResort {
 public:
  LastResort(std::chrono::milliseconds after, std::function<void()> onExpiry);
  ~LastResort();
  LastResort(const LastResort&) = delete;
  LastResort& operator=(const LastResort&) = delete;

 private:
  std::mutex mutex_;
  std::condition_variable stop_;
  bool stopped_ = false;
  std::thread thread_;
};

}  // namespace upload_job
