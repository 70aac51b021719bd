/*
 * Gives an outcome its word and its failure mark, and works out how long a job took from whichever
 * times its log block held.
 */
#include "log_report/job_record.h"

namespace log_report {

namespace {
constexpr std::int64_t kDayMs = 24LL * 3600 * 1000;
}

const char* OutcomeName(Outcome outcome) {
  switch (outcome) {
    case Outcome::Watchdog: return "watchdog";
    case Outcome::Signal: return "signal";
    case Outcome::Upload: return "upload";
    case Outcome::Folder: return "folder";
    case Outcome::Refused: return "refused";
    case Outcome::NoConnection: return "no connection";
    case Outcome::Parameters: return "parameters";
    case Outcome::Nothing: return "nothing";
    case Outcome::Unplaced: return "unplaced";
    case Outcome::Recovered: return "recovered";
    case Outcome::Delivered: return "delivered";
  }
  // Reached only by a value outside the enumeration; with no default above, a compiler can warn of
  // a forgotten outcome.
  return "unplaced";
}

bool IsFailure(Outcome outcome) { return outcome != Outcome::Delivered && outcome != Outcome::Recovered; }

std::optional<std::int64_t> JobRecord::SpanMs() const {
  if (!startMs || !endMs) return std::nullopt;
  std::int64_t span = *endMs - *startMs;
  // From 23:59:50 to 00:00:10 the difference is -86380000 ms; a day added gives 20000.
  if (span < 0) span += kDayMs;
  return span;
}

std::optional<std::int64_t> JobRecord::DurationMs() const { return uploadMs ? uploadMs : SpanMs(); }

}  // namespace log_report
