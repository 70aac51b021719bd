#pragma once
// What every wait of the Poco backend reads: its timeouts, the job's deadline, and a flag
// that ends every wait at once (a termination request). The backend owns it; the layer's
// caller may move the deadline or raise the flag from another thread.
#include <atomic>
#include <chrono>
#include <optional>

#include "ftp_client/layer/internet_limits.h"

namespace ftp_client::poco {

struct InternetWaits {
  layer::InternetTimeouts timeouts;
  std::optional<layer::SteadyTime> deadline;
  const std::atomic<bool>* interrupt = nullptr;

  // The end of a wait of `timeout` that starts now.
  layer::SteadyTime End(std::chrono::milliseconds timeout) const { return layer::WaitEnd(timeout, deadline); }
  bool Interrupted() const { return interrupt != nullptr && interrupt->load(); }
};

}  // namespace ftp_client::poco
