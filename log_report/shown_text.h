#pragma once
// Texts from a log as the report shows them: one line, nothing that steers a terminal or a
// page, and cut to a width.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace log_report {

// Control characters shown as the job shows them ("\x1b", "\u009b"), and a byte that is not
// UTF-8 as "\xNN", so that every text is one line of valid UTF-8.
std::string ShownText(std::string_view text);
// At most `width` characters: the start kept and "…" at the end.
std::string CutEnd(std::string_view text, std::size_t width);
// At most `width` characters: the end kept (a path's name) and "…" in front.
std::string CutStart(std::string_view text, std::size_t width);
// `text` followed by spaces up to `width` characters (or before it, for numbers).
std::string PadRight(std::string_view text, std::size_t width);
std::string PadLeft(std::string_view text, std::size_t width);

// The time of day as hh:mm:ss; octets per second as "240 KB/s".
std::string TimeOfDay(int ms);
std::string Rate(std::int64_t octets, std::int64_t ms);

}  // namespace log_report
