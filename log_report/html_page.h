#pragma once
// The day's uploads as one self-contained page: no script, and no font, style or picture from
// outside (it opens from a mail attachment); the jobs grouped by outcome, failures first with
// their whole framed messages; per day a timeline (one bar per job) and the octets per hour,
// as inline SVG.
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace log_report {

// Reads the files twice: the rows (each group kept in a scratch file meanwhile), then each
// day's files again for its timeline. The files that could not be read, with why, in `errors`.
void WriteHtmlPage(const std::vector<std::string>& paths, std::ostream& out, std::vector<std::string>& errors);

// A text from a log, shown (ShownText) and escaped for HTML.
std::string HtmlText(std::string_view text);

}  // namespace log_report
