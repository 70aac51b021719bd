#pragma once
// The report's side of the executable's command line:
//   --report [--csv] LOGFILE...        the table (or CSV) on standard output
//   --report-html OUT.html LOGFILE...  the page
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace log_report {

struct ReportRequest {
  enum class Form { Table, Csv, Html } form = Form::Table;
  std::string page;  // OUT.html
  std::vector<std::string> logFiles;
};

// True when the first argument asks for a report.
bool AsksForReport(const std::vector<std::string>& arguments);
// The request, or nullopt (with why) when the arguments do not make one.
std::optional<ReportRequest> ReadReportRequest(const std::vector<std::string>& arguments, std::string& why);

// Runs it: 0 when every file was read, 1 when one could not be (the report still covers the
// others), 2 when the arguments make no request. `columns`: the terminal's width, 0 for none.
int RunReport(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err, std::size_t columns);

}  // namespace log_report
