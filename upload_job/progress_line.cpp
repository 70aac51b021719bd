/*
 * Keeps one status line at the bottom of a terminal by erasing and redrawing it. Update formats
 * and draws it, and PrintAbove lifts it out of the way for a lasting line. shown_ holds the text
 * now on screen, and an empty one means there is nothing to erase. Once finished_ is set, Update
 * does nothing.
 */
#include "upload_job/progress_line.h"

#include <cstdio>

namespace upload_job {

namespace {

constexpr const char* kEraseLine = "\r\033[K";

}  // namespace

std::string FormatProgress(std::int64_t sent, std::int64_t total, std::int64_t elapsedMs, std::int64_t leftMs) {
  // An empty upload counts as complete, which also avoids dividing by zero.
  const std::int64_t percent = total > 0 ? sent * 100 / total : 100;
  std::string rate = "-";
  // 5000000 bytes in 2000 ms give 2500000 a second, shown as 2500 KB/s.
  if (elapsedMs > 0) rate = std::to_string(sent * 1000 / elapsedMs / 1000) + " KB/s";
  const std::int64_t leftSeconds = leftMs > 0 ? leftMs / 1000 : 0;
  char left[32];
  std::snprintf(left, sizeof left, "%lld:%02lld", static_cast<long long>(leftSeconds / 60),
                static_cast<long long>(leftSeconds % 60));
  return "Upload: " + std::to_string(percent) + "% " + std::to_string(sent) + "/" + std::to_string(total) +
         " octets, " + rate + ", " + left + " left before the watchdog";
}

ProgressLine::ProgressLine(std::function<void(const std::string&)> write, std::function<std::int64_t()> now,
                           std::function<int()> columns)
    : write_(std::move(write)), now_(std::move(now)), columns_(std::move(columns)) {}

void ProgressLine::Update(std::int64_t sent, std::int64_t total, std::int64_t leftMs) {
  if (finished_) return;
  const std::int64_t now = now_();
  // Time runs from the first update, so that one shows "-" as its rate.
  if (!start_) start_ = now;
  shown_ = FormatProgress(sent, total, now - *start_, leftMs);
  // One column short of the width: a line that fills the last column wraps on some terminals.
  if (const int columns = columns_(); columns > 1 && shown_.size() >= static_cast<std::size_t>(columns)) {
    shown_.resize(static_cast<std::size_t>(columns - 1));
  }
  Draw();
  if (sent >= total) {
    // Done: the last state stays on its own line.
    write_("\n");
    // Clearing the text keeps a later PrintAbove or Finish from erasing or redrawing it.
    shown_.clear();
    finished_ = true;
  }
}

void ProgressLine::PrintAbove(const std::string& line) {
  if (!shown_.empty()) write_(kEraseLine);
  write_(line + "\n");
  if (!shown_.empty()) Draw();
}

void ProgressLine::Finish() {
  if (!shown_.empty()) write_(kEraseLine);
  shown_.clear();
  finished_ = true;
}

void ProgressLine::Draw() { write_(kEraseLine + shown_); }

}  // namespace upload_job
