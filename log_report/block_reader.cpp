/*
 * Turns the lines of a log into job records and hands each finished one to the sink. AddLine holds
 * one line back to recognise a banner, then passes it to Take, which sends trace lines on through
 * TakeTrace to TakeText. These share the current record and a small state about the rules seen
 * last. EndBlock completes the record, has Classify choose its outcome and calls the sink. Finish
 * must follow the last line, or the held line and the last block are never handed out.
 */
#include "log_report/block_reader.h"

#include <algorithm>
#include <cctype>
#include <charconv>

#include "diagnostics/text_utils.h"

namespace log_report {

namespace {

bool StartsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

// The text between the first "'" after `after` and the next "'".
std::string Quoted(std::string_view text, std::size_t after) {
  const auto open = text.find('\'', after);
  if (open == std::string_view::npos) return "";
  const auto close = text.find('\'', open + 1);
  if (close == std::string_view::npos) return "";
  return std::string(text.substr(open + 1, close - open - 1));
}

// Reads digits from the very start and ignores what follows, so "1500 ms" gives 1500. A leading
// space, no digits or a value too large for 64 bits gives nullopt.
std::optional<std::int64_t> LeadingNumber(std::string_view text) {
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end == text.data()) return std::nullopt;
  return value;
}

}  // namespace

BlockReader::BlockReader(std::string source, std::string date, JobSink sink)
    : source_(std::move(source)), date_(std::move(date)), sink_(std::move(sink)) {}

void BlockReader::AddLine(std::string_view line, bool cut) {
  // Blank lines are counted too, so that the numbers follow the file.
  ++lineNumber_;
  if (line.empty()) return;  // a blank line carries nothing
  const std::optional<TraceLine> trace = ParseTraceLine(line);
  if (held_ && trace && !trace->zone && trace->text == kBannerTitle) {
    const std::optional<TraceLine> heldTrace = ParseTraceLine(*held_);
    if (heldTrace && !heldTrace->zone && heldTrace->text == kBannerRule) {
      // The held rule opens the new block, so it is dropped rather than given to Take, where it
      // would count towards the old block.
      held_.reset();
      EndBlock();
      StartBlock(heldTrace->timeMs, lineNumber_ - 1);
      return;
    }
  }
  if (held_) Take(*held_, heldCut_, lineNumber_ - 1);
  held_.emplace(line);
  heldCut_ = cut;
}

void BlockReader::Finish() {
  if (held_) Take(*held_, heldCut_, lineNumber_);
  held_.reset();
  EndBlock();
}

void BlockReader::StartBlock(int timeMs, int lineNumber) {
  job_.emplace();
  job_->opened = true;
  job_->lineNumber = lineNumber;
  // Only the end time is set here. The start stays empty until TakeTrace meets a line other than
  // an unzoned banner rule.
  job_->endMs = timeMs;
  ruleLength_.reset();
  afterFramedText_ = false;
  lastWasClosingRule_ = false;
}

void BlockReader::EndBlock() {
  if (!job_) return;
  job_->source = source_;
  job_->date = date_;
  // Whole means that the block began with a banner and that its last line was a closing rule.
  job_->closed = job_->opened && lastWasClosingRule_;
  Classify(*job_);
  // The record is destroyed right after this call, so a sink must copy whatever it wants to keep.
  sink_(*job_);
  job_.reset();
}

void BlockReader::Take(std::string_view line, bool cut, int lineNumber) {
  if (!job_) {
    // Lines before any banner: a block torn at its start, kept as a job of its own.
    job_.emplace();
    job_->lineNumber = lineNumber;
  }
  if (cut) ++job_->cutLines;
  const std::optional<TraceLine> trace = ParseTraceLine(line);
  if (!trace) {
    ++job_->foreignLines;
    // A foreign line breaks the sequence: the block no longer ends on its rule, and the next text
    // cannot count as framed by an earlier rule.
    lastWasClosingRule_ = false;
    ruleLength_.reset();
    return;
  }
  TakeTrace(*trace);
}

void BlockReader::TakeTrace(const TraceLine& trace) {
  JobRecord& job = *job_;
  // Banner rules do not set the start, so a block of nothing but its banner and closing rule has
  // none and Classify leaves it Unplaced.
  if (!job.startMs && !(trace.text == kBannerRule && !trace.zone)) job.startMs = trace.timeMs;
  job.endMs = trace.timeMs;
  if (trace.zone && !job.zone) job.zone = trace.zone;
  // Must come before afterFramedText_ is cleared below: the rule under a framed message closes
  // that message, not the block.
  lastWasClosingRule_ = !trace.zone && trace.text == kBannerRule && !afterFramedText_;
  if (IsRule(trace.text)) {
    if (afterFramedText_) {
      afterFramedText_ = false;  // the rule that closes the framed text
      ruleLength_.reset();
      return;
    }
    ruleLength_ = diagnostics::CharacterCount(trace.text);
    ruleZone_ = trace.zone;
    return;
  }
  TakeText(trace);
}

void BlockReader::TakeText(const TraceLine& trace) {
  JobRecord& job = *job_;
  // Framed means directly after a rule, with the same CharacterCount and the same zone: a text of
  // 30 characters under a rule of 30. The rule is forgotten next, so it can frame one line only.
  const bool framed = ruleLength_ && *ruleLength_ == diagnostics::CharacterCount(trace.text) && ruleZone_ == trace.zone;
  ruleLength_.reset();
  afterFramedText_ = framed;
  const std::string_view text = trace.text;
  if (framed) {
    KeepText(job.framed, text);
    return;
  }
  // For folder, file, duration and size a later line replaces an earlier one. The offsets 14 and
  // 18 are the lengths of the prefixes tested.
  if (StartsWith(text, "FTP: FtpSetCurrentDirectory Ok: ")) {
    job.folder = Quoted(text, 0);
  } else if (StartsWith(text, "Upload: File: ")) {
    job.localFile = std::string(text.substr(14, kMaxTextLength));
  } else if (StartsWith(text, "Upload: Duration: ")) {
    job.uploadMs = LeadingNumber(text.substr(18));
  } else if (StartsWith(text, "Upload: Size: ")) {
    job.octets = LeadingNumber(text.substr(14));
  } else if (StartsWith(text, "Upload: Retry ") || StartsWith(text, "Upload: Delivered: ") ||
             StartsWith(text, "Upload: Verified: ") || StartsWith(text, "Upload: Not verified: ") ||
             StartsWith(text, "Upload: Recovered: ") || StartsWith(text, "Upload: No retry: ") ||
             StartsWith(text, "Upload: Removed: ")) {
    // Counted before KeepText, so the number of retries stays right even when the note itself is
    // left out.
    if (StartsWith(text, "Upload: Retry ")) ++job.retries;
    KeepText(job.notes, text);
  }
}

void BlockReader::KeepText(std::vector<std::string>& texts, std::string_view text) {
  // The limit covers framed texts and notes together: with 60 framed and 4 notes, the next text of
  // either sort only raises leftOut.
  if (job_->framed.size() + job_->notes.size() >= kMaxTextsPerJob) {
    ++job_->leftOut;
    return;
  }
  texts.emplace_back(text.substr(0, kMaxTextLength));
}

namespace {

bool HasNote(const JobRecord& job, std::string_view prefix) {
  return std::any_of(job.notes.begin(), job.notes.end(), [&](const std::string& n) { return StartsWith(n, prefix); });
}

// The pointer leads into job.framed and holds only while that vector is unchanged.
const std::string* FirstFramed(const JobRecord& job, std::string_view prefix) {
  const auto found = std::find_if(job.framed.begin(), job.framed.end(),
                                  [&](const std::string& text) { return StartsWith(text, prefix); });
  return found == job.framed.end() ? nullptr : &*found;
}

// A server's refusal quoted in a failure: "(530 ...", "(421 ...", or a refused SFTP login.
bool QuotesARefusal(std::string_view text) {
  // Tries each "(" in turn: "(530 " matches, "(5301" does not, as the fourth character must be a
  // space. The size check covers a text that ends too soon.
  for (auto at = text.find('('); at != std::string_view::npos; at = text.find('(', at + 1)) {
    const std::string_view code = text.substr(at + 1, 4);
    if (code.size() == 4 && (code[0] == '4' || code[0] == '5') && std::isdigit(static_cast<unsigned char>(code[1])) &&
        std::isdigit(static_cast<unsigned char>(code[2])) && code[3] == ' ') {
      return true;
    }
  }
  // SFTP's refused password or key: "InternetConnect Err: 12014 Message: ...".
  return text.find("Err: 12014 ") != std::string_view::npos || text.find("Err: 12015 ") != std::string_view::npos;
}

// `unable` must be an element of job.framed itself, because the loop stops by comparing addresses.
// Only messages before it are searched for a refusal; without one, the first framed message is
// kept.
void ClassifyConnectionFailure(JobRecord& job, const std::string& unable) {
  job.outcome = Outcome::NoConnection;
  job.message = job.framed.front() == unable ? unable : job.framed.front();
  for (const auto& text : job.framed) {
    if (&text == &unable) break;
    if (QuotesARefusal(text)) {
      job.outcome = Outcome::Refused;
      job.message = text;
      return;
    }
  }
}

}  // namespace

void Classify(JobRecord& job) {
  const bool delivered = job.octets.has_value() && !job.localFile.empty();
  // The order of the tests decides. The watchdog text also begins with "Upload: Err: ended by ",
  // so it has to be tested before the general signal case.
  if (const auto* line = FirstFramed(job, "Upload: Err: ended by the watchdog")) {
    job.outcome = Outcome::Watchdog;
    job.message = *line;
  } else if (const auto* ended = FirstFramed(job, "Upload: Err: ended by ")) {
    job.outcome = Outcome::Signal;
    job.message = *ended;
  } else if (const auto* unable = FirstFramed(job, "Upload: Unable to conect to '")) {
    ClassifyConnectionFailure(job, *unable);
  } else if (const auto* refused = FirstFramed(job, "Err: FTP: FtpSetCurrentDirectory")) {
    job.outcome = Outcome::Folder;
    job.message = *refused;
    // The folder line is logged on success, so a refused folder is taken from the quotes in the
    // message.
    if (job.folder.empty()) job.folder = Quoted(*refused, 0);
  } else if (const auto* parameters = FirstFramed(job, "Upload: Err: [")) {
    job.outcome = Outcome::Parameters;
    job.message = *parameters;
  } else if (const auto* file = FirstFramed(job, "Upload: Err: the parameter file '")) {
    job.outcome = Outcome::Parameters;
    job.message = *file;
  } else if (delivered) {
    // Tested before the general framed case below, so errors from an earlier attempt do not turn a
    // delivered file into a failure.
    job.outcome = HasNote(job, "Upload: Recovered: ") ? Outcome::Recovered : Outcome::Delivered;
  } else if (!job.framed.empty()) {
    job.outcome = Outcome::Upload;
    const auto* summary = FirstFramed(job, "Upload: Err: ");
    job.message = summary ? *summary : job.framed.front();
  } else if (HasNote(job, "Upload: Recovered: ")) {
    job.outcome = Outcome::Recovered;
  } else if (job.opened && job.closed && job.startMs) {
    job.outcome = Outcome::Nothing;  // a job without a file name says no more than this
  } else {
    job.outcome = Outcome::Unplaced;
  }
  if (job.message.empty() && job.outcome != Outcome::Unplaced) {
    // With no decisive message, the notes stand in for it, joined by "; ".
    for (const auto& note : job.notes) job.message += (job.message.empty() ? "" : "; ") + note;
  }
}

std::string DateOfLogFile(std::string_view path) {
  constexpr std::string_view kExtension = ".log";
  // At least 12 characters are needed, 8 digits and ".log", which also keeps the substr positions
  // below from wrapping under zero.
  if (path.size() < 8 + kExtension.size() || path.substr(path.size() - kExtension.size()) != kExtension) return "";
  const std::string_view stamp = path.substr(path.size() - kExtension.size() - 8, 8);
  if (!std::all_of(stamp.begin(), stamp.end(), [](char c) { return c >= '0' && c <= '9'; })) return "";
  // The stamp is all digits by now, so each subtraction gives 0 to 9. "20261318.log" gives month
  // 13 and so an empty date.
  const int month = (stamp[4] - '0') * 10 + (stamp[5] - '0');
  const int day = (stamp[6] - '0') * 10 + (stamp[7] - '0');
  if (month < 1 || month > 12 || day < 1 || day > 31) return "";
  return std::string(stamp.substr(0, 4)) + "-" + std::string(stamp.substr(4, 2)) + "-" + std::string(stamp.substr(6, 2));
}

}  // namespace log_report
