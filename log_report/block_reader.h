#pragma once
// Log blocks into job records, line by line: no I/O, one block's record held at a time.
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "log_report/job_record.h"
#include "log_report/trace_line.h"

namespace log_report {

// What one record keeps of a block's framed messages and notes, and of one text.
inline constexpr std::size_t kMaxTextsPerJob = 64;
inline constexpr std::size_t kMaxTextLength = 8 * 1024;

class BlockReader {
 public:
  using JobSink = std::function<void(const JobRecord&)>;
  BlockReader(std::string source, std::string date, JobSink sink);

  // One line of the file, without its line end. `cut` when the reader kept only its start.
  void AddLine(std::string_view line, bool cut = false);
  // The end of the file: the last block (or what stands outside any) is handed out.
  void Finish();

 private:
  void Take(std::string_view line, bool cut, int lineNumber);
  void TakeTrace(const TraceLine& trace);
  void TakeText(const TraceLine& trace);
  void StartBlock(int timeMs, int lineNumber);
  void EndBlock();
  void KeepText(std::vector<std::string>& texts, std::string_view text);

  std::string source_;
  std::string date_;
  JobSink sink_;
  int lineNumber_ = 0;
  // One line of delay: a banner's opening rule is known only by the title after it.
  std::optional<std::string> held_;
  bool heldCut_ = false;
  std::optional<JobRecord> job_;
  bool lastWasClosingRule_ = false;
  // A rule seen just before: the next line of its length and zone is a framed message.
  std::optional<std::size_t> ruleLength_;
  std::optional<int> ruleZone_;
  bool afterFramedText_ = false;
};

// The block's outcome, decisive message, once all its lines are in.
void Classify(JobRecord& job);

// "20261218" at the end of a log file's name (before ".log") as "2026-12-18"; "" otherwise.
std::string DateOfLogFile(std::string_view path);

}  // namespace log_report
