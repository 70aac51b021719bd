#pragma once
// One job as its log block tells it, and the words the report uses for its outcome.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace log_report {

// In the order the page shows them: failures first, the most urgent first.
enum class Outcome {
  Watchdog,
  Signal,
  Upload,
  Folder,
  Refused,
  NoConnection,
  Parameters,
  Nothing,
  Unplaced,
  Recovered,
  Delivered,
};
inline constexpr int kOutcomeCount = static_cast<int>(Outcome::Delivered) + 1;

// The outcome in a word: "delivered", "no connection" ...
const char* OutcomeName(Outcome outcome);
bool IsFailure(Outcome outcome);

struct JobRecord {
  std::string source;  // the log file it was read from
  std::string date;    // YYYY-MM-DD of the log file's name (the day the block was written), or ""
  int lineNumber = 0;  // of the block's first line in its file
  std::optional<int> startMs;  // time of day of its first line, milliseconds
  std::optional<int> endMs;    // of its closing line (or its last line when it has none)
  std::optional<int> zone;
  std::string folder;          // remote folder entered, or refused
  std::string localFile;
  std::optional<std::int64_t> octets;
  std::optional<std::int64_t> uploadMs;  // "Upload: Duration"
  Outcome outcome = Outcome::Unplaced;
  std::string message;                   // the framed message that decided the outcome
  std::vector<std::string> framed;       // every framed message, in order (kept up to a bound)
  std::vector<std::string> notes;        // Retry, Delivered, Verified, Recovered ... lines
  std::size_t leftOut = 0;               // framed messages and notes beyond the bound
  int retries = 0;
  bool opened = false;  // began with the banner
  bool closed = false;  // ended with the closing rule
  std::size_t foreignLines = 0;  // lines that are no trace line
  std::size_t cutLines = 0;      // lines longer than the reader keeps

  // The job's time from its first line to its end; nullopt when unknown. A block that
  // ends before it starts ran past midnight.
  std::optional<std::int64_t> SpanMs() const;
  // The upload's own duration when traced, else the job's span.
  std::optional<std::int64_t> DurationMs() const;
};

}  // namespace log_report
