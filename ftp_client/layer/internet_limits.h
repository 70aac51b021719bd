#pragma once
// Every bound of the Internet-calls layer, named in one place: how long each wait may take,
// and how much a server may make us hold. Exceeding one is an error of its own.
#include <chrono>
#include <cstddef>
#include <optional>

namespace ftp_client::layer {

struct InternetTimeouts {
  std::chrono::milliseconds connect{30000};
  // One whole reply, from the command sent to the reply's last line.
  std::chrono::milliseconds reply{60000};
  // One read or write of a data connection (and the server's connection in active mode).
  std::chrono::milliseconds data{60000};
};

inline constexpr InternetTimeouts kDefaultInternetTimeouts{};

// The longest reply accepted, all its lines together.
inline constexpr std::size_t kMaxReplyBytes = 64 * 1024;
// The longest line of a listing (LIST or MLSD).
inline constexpr std::size_t kMaxListingLineBytes = 16 * 1024;
// After a transfer that ended abnormally, how long the server may take to say so before its
// reply is left owed (the next command waits for it, within the reply timeout).
inline constexpr std::chrono::milliseconds kReplyAfterBrokenTransfer{2000};
// Saying goodbye never holds a closing connection longer than this.
inline constexpr std::chrono::milliseconds kQuitWait{1000};
// Waits are made of slices this long, so that a request to stop is seen within one.
inline constexpr std::chrono::milliseconds kWaitSlice{100};
// The most an SSH server may send before its version line (lines it may send first, which
// the client passes over); more is no SSH server.
inline constexpr std::size_t kMaxTextBeforeSshVersion = 64 * 1024;
// The longest answer of an HTTP proxy to CONNECT, its status line and headers together.
inline constexpr std::size_t kMaxProxyAnswerBytes = 16 * 1024;
// The largest file of trusted certificates read ([K=..]); a longer one is refused.
inline constexpr std::size_t kMaxTrustFileBytes = 1024 * 1024;

using SteadyTime = std::chrono::steady_clock::time_point;

// The end of one wait: its own timeout, cut short by the job's deadline when there is one.
inline SteadyTime WaitEnd(std::chrono::milliseconds timeout, const std::optional<SteadyTime>& deadline) {
  const SteadyTime end = std::chrono::steady_clock::now() + timeout;
  return deadline && *deadline < end ? *deadline : end;
}

// What is left of a wait, never negative, rounded up: a wait is over only once its end has
// come, never a fraction of a millisecond before (when the watchdog, which counts whole
// milliseconds, would not yet see its time up, and a job cut short would not end as its).
inline std::chrono::milliseconds TimeLeft(SteadyTime end) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
  return left.count() > 0 ? left : std::chrono::milliseconds(0);
}

// The entries of one listing whose errors are reported one by one; the rest are counted in
// one line.
inline constexpr int kMaxListingReports = 20;

// How often a replace on a server that will not rename over a file is begun again when another
// client moves the final name aside, or takes it, between two of its renames.
inline constexpr int kReplaceRounds = 8;

}  // namespace ftp_client::layer
