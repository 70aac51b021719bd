#pragma once
// Work that may block where no deadline reaches (a hung network share, a stuck system
// logger), run on a thread of its own so that its caller waits only so long.
#include <chrono>
#include <functional>

namespace diagnostics {

// Runs `work` on a thread of its own; true when it ended within `limit`. Work that has not
// ended by then is left to finish (or not) on its own, and must hold nothing of the caller's
// but copies.
bool FinishesWithin(std::chrono::milliseconds limit, std::function<void()> work);

}  // namespace diagnostics
