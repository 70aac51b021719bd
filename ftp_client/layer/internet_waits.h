#pragma once
// What every wait of a backend reads: its timeouts, the job's deadline, and a flag that ends
// every wait at once (a termination request). The backend owns it; the layer's caller may
// move the deadline or raise the flag from another thread.
#include <atomic>
#include <chrono>
#include <optional>

#include "ftp_client/layer/internet_error_codes.h"
#include "ftp_client/layer/internet_failure.h"
#include "ftp_client/layer/internet_limits.h"

namespace ftp_client::layer {

struct InternetWaits {
  InternetTimeouts timeouts;
  std::optional<SteadyTime> deadline;
  const std::atomic<bool>* interrupt = nullptr;

  // The end of a wait of `timeout` that starts now.
  SteadyTime End(std::chrono::milliseconds timeout) const { return WaitEnd(timeout, deadline); }
  bool Interrupted() const { return interrupt != nullptr && interrupt->load(); }
  // Looked at before every slice of a wait that ends at `end`: 12017 once interrupted, 12002
  // once the time is up.
  void Check(SteadyTime end) const {
    if (Interrupted()) throw InternetFailure(kErrorOperationCancelled, "interrupted");
    if (TimeLeft(end).count() == 0) throw InternetFailure(kErrorTimeout, "timed out");
  }
};

}  // namespace ftp_client::layer
