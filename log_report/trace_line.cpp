/*
 * Takes a log line apart into time, zone and text, and rejects a line that does not have the full
 * prefix. The time is checked first, then either the debug mark or three fields ending in colons.
 * The text is a view into the caller's line, so it is valid only as long as that line's characters
 * are.
 */
#include "log_report/trace_line.h"

#include <charconv>

namespace log_report {

namespace {

constexpr std::size_t kTimeLength = 12;  // hh:mm:ss:mmm

std::optional<int> ReadNumber(std::string_view text) {
  int value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The whole piece must be a number: "1x" and an empty piece both fail.
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::optional<int> ReadTime(std::string_view time) {
  const std::optional<int> h = ReadNumber(time.substr(0, 2));
  const std::optional<int> m = ReadNumber(time.substr(3, 2));
  const std::optional<int> s = ReadNumber(time.substr(6, 2));
  const std::optional<int> ms = ReadNumber(time.substr(9, 3));
  if (time[2] != ':' || time[5] != ':' || time[8] != ':' || !h || !m || !s || !ms) return std::nullopt;
  // from_chars accepts a minus sign, so "-1" gets this far and is refused here.
  if (*h > 23 || *m > 59 || *s > 59 || *h < 0 || *m < 0 || *s < 0 || *ms < 0) return std::nullopt;
  // 01:02:03:004 becomes 3723004.
  return ((*h * 60 + *m) * 60 + *s) * 1000 + *ms;
}

// Takes one field ending in ":" off the front of `rest`.
std::optional<std::string_view> TakeField(std::string_view& rest) {
  const auto colon = rest.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  const std::string_view field = rest.substr(0, colon);
  rest.remove_prefix(colon + 1);
  return field;
}

}  // namespace

std::optional<TraceLine> ParseTraceLine(std::string_view line) {
  // The length check comes first: ReadTime indexes fixed positions without checks of its own.
  if (line.size() < kTimeLength + 2 || line.substr(kTimeLength, 2) != " :") return std::nullopt;
  const std::optional<int> time = ReadTime(line.substr(0, kTimeLength));
  if (!time) return std::nullopt;
  TraceLine parsed;
  parsed.timeMs = *time;
  std::string_view rest = line.substr(kTimeLength + 2);
  if (rest.substr(0, 6) == "Debug:") {
    parsed.text = rest.substr(6);
    return parsed;
  }
  const auto zone = TakeField(rest);
  const auto code1 = TakeField(rest);
  const auto code2 = TakeField(rest);
  // The two codes must be there but are not kept or examined. Only three fields are taken, so
  // colons in the text survive: " :7:0:0:Retry: 2" gives zone 7 and "Retry: 2".
  if (!zone || !code1 || !code2) return std::nullopt;
  // A single space means no zone; anything else has to be a number.
  if (*zone != " ") {
    parsed.zone = ReadNumber(*zone);
    if (!parsed.zone) return std::nullopt;
  }
  parsed.text = rest;
  return parsed;
}

bool IsRule(std::string_view text) { return !text.empty() && text.find_first_not_of('=') == std::string_view::npos; }

}  // namespace log_report
