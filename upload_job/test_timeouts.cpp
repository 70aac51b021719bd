/*
 * Parses the pairs into a copy of the caller's timeouts and stores it only when the whole text has
 * passed, so a bad pair late in the text changes nothing. A repeated name keeps its last value.
 */
#include "upload_job/test_timeouts.h"

#include <charconv>

namespace upload_job {

namespace {

constexpr long long kLongest = 24LL * 3600 * 1000;

}  // namespace

bool ApplyTestTimeouts(std::string_view text, JobTimeouts& timeouts) {
  JobTimeouts changed = timeouts;
  while (!text.empty()) {
    const auto comma = text.find(',');
    const std::string_view pair = text.substr(0, comma);
    // A trailing comma leaves this empty and ends the loop, so "data=5," passes; ",data=5" yields
    // an empty pair and fails.
    text = comma == std::string_view::npos ? std::string_view{} : text.substr(comma + 1);
    const auto equals = pair.find('=');
    if (equals == std::string_view::npos) return false;
    const std::string_view name = pair.substr(0, equals);
    const std::string_view number = pair.substr(equals + 1);
    long long ms = 0;
    const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), ms);
    // In "10s" parsing stops at the "s", short of the end, so it is refused; an empty or
    // overflowing number sets the error.
    if (error != std::errc() || end != number.data() + number.size() || ms < 1 || ms > kLongest) return false;
    const std::chrono::milliseconds value(ms);
    if (name == "connect") {
      changed.internet.connect = value;
    } else if (name == "reply") {
      changed.internet.reply = value;
    } else if (name == "data") {
      changed.internet.data = value;
    } else if (name == "watchdog") {
      changed.watchdog = value;
    } else if (name == "last-resort") {
      changed.lastResort = value;
    } else {
      return false;
    }
  }
  timeouts = changed;
  return true;
}

}  // namespace upload_job
