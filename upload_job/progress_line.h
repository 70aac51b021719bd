#pragma once
// One line on a terminal that shows how the upload goes (percent, bytes, rate, time left
// before the watchdog), redrawn in place. It is shown only to a person watching: never in
// the log, never when standard error is not a terminal. It never wraps (it is cut to the
// terminal's width), and it is erased before any other line and when the upload ends.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace upload_job {

// "Upload: 45% 450000/1000000 octets, 240 KB/s, 19:30 left before the watchdog"
std::string FormatProgress(std::int64_t sent, std::int64_t total, std::int64_t elapsedMs, std::int64_t leftMs);

class ProgressLine {
 public:
  // `write` puts text on the terminal as it is; `now` gives milliseconds; `columns` the
  // terminal's width (0: unknown).
  ProgressLine(std::function<void(const std::string&)> write, std::function<std::int64_t()> now,
               std::function<int()> columns = [] { return 0; });

  void Update(std::int64_t sent, std::int64_t total, std::int64_t leftMs);
  // Prints another line (a trace line) above the progress line.
  void PrintAbove(const std::string& line);
  // The upload is over, whichever way: the line goes, and is not drawn again.
  void Finish();

 private:
  void Draw();

  std::function<void(const std::string&)> write_;
  std::function<std::int64_t()> now_;
  std::function<int()> columns_;
  std::optional<std::int64_t> start_;
  std::string shown_;  // the progress line on the screen now; empty when none
  bool finished_ = false;
};

}  // namespace upload_job
