#pragma once
// An operation run with each of its layer calls made to fail in turn, then to throw: no
// crash, no handle left open, never a success after a failure that decides the outcome, and
// a traced message for every failure.
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>

#include "support/failing_internet_calls.h"

namespace test_support {

struct FailureRun {
  bool succeeded = false;
  int calls = 0;
  std::string failedCall;
  int openHandles = 0;
  std::size_t traceLines = 0;
};

// One run of the operation with its Nth layer call failing (0: none) in the given mode.
using FailureAttempt = std::function<FailureRun(int failingCall, FailingInternetCalls::Mode mode)>;
// Whether a failure of the named call, in that mode, must fail the operation even though it
// is among the calls whose failure operations do not look at.
using DecidesToo = std::function<bool(const std::string& call, FailingInternetCalls::Mode mode)>;

// Calls whose failure the operations do not look at, by design: closing what is done with,
// the texts that only describe a failure already taken, and settings that a plain
// connection does not need.
inline const std::set<std::string> kOutcomeIgnored = {
    "CloseHandle root", "CloseHandle connection", "CloseHandle find", "SetDeadline", "SetTls", "SetSsh", "SetProxy",
    "LastErrorCode",    "LastResponseText",       "LastReplyCode",    "ErrorMessageText", "SecurityText",
};

inline void ExpectEveryFailureHandled(const FailureAttempt& attempt, bool succeedsWhenClean, const DecidesToo& decidesToo) {
  const FailureRun clean = attempt(0, FailingInternetCalls::Mode::Fail);
  ASSERT_EQ(clean.succeeded, succeedsWhenClean);
  EXPECT_EQ(clean.openHandles, 0);
  for (const auto mode : {FailingInternetCalls::Mode::Fail, FailingInternetCalls::Mode::Throw}) {
    for (int n = 1; n <= clean.calls; ++n) {
      const FailureRun run = attempt(n, mode);
      const std::string what = std::string(mode == FailingInternetCalls::Mode::Fail ? "failing" : "throwing") +
                               " call " + std::to_string(n) + " (" + run.failedCall + ")";
      EXPECT_EQ(run.openHandles, 0) << what;
      if (kOutcomeIgnored.count(run.failedCall) == 0 || decidesToo(run.failedCall, mode)) {
        EXPECT_FALSE(run.succeeded) << what;
      }
      // A refused network check says nothing: the caller traces what it makes of it.
      if (!run.succeeded && run.failedCall != "CheckNetwork") {
        EXPECT_GT(run.traceLines, 0u) << what;
      }
    }
  }
}

}  // namespace test_support
