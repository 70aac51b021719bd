#pragma once
// One line of a log block taken apart: "hh:mm:ss:mmm :zone:code:code:text".
#include <optional>
#include <string_view>

namespace log_report {

struct TraceLine {
  int timeMs = 0;              // time of day
  std::optional<int> zone;     // none for " :" (and for the debug form)
  std::string_view text;       // after the prefix, unchanged
};

// Nullopt for a line that is not a trace line.
std::optional<TraceLine> ParseTraceLine(std::string_view line);

// A text made only of "=" (a framed entry's rule, or the banner's).
bool IsRule(std::string_view text);
// The banner's own texts: its rule and its title.
inline constexpr std::string_view kBannerRule = "======================";
inline constexpr std::string_view kBannerTitle = "===== Upload FTP =====";

}  // namespace log_report
