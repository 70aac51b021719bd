/*
 * Turns the command line into a request and runs it as a table, as CSV or as an HTML page.
 * RunReport has the arguments parsed, picks one writer by the form and turns the outcome into the
 * exit code. The writers read the log files themselves and gather unreadable ones in a shared list
 * of errors, which RunReport prints at the end. Table and CSV go to `out`, the page goes to its
 * own file, and complaints go to `err`.
 */
#include "log_report/report_command.h"

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "log_report/html_page.h"
#include "log_report/log_files.h"
#include "log_report/report_rows.h"
#include "log_report/report_totals.h"
#include "log_report/shown_text.h"

namespace log_report {

namespace {

constexpr const char* kReport = "--report";
constexpr const char* kCsv = "--csv";
constexpr const char* kHtml = "--report-html";

// Reads the files twice instead of holding all jobs in memory: the column widths are known only
// after the last job, yet the first row already needs them. The totals are added up in the first
// reading alone, or each job would count twice.
void WriteTable(const ReportRequest& request, std::ostream& out, std::vector<std::string>& errors, std::size_t columns) {
  TextTable table(columns);
  ReportTotals totals;
  ReadLogFiles(request.logFiles, [&](const JobRecord& job) {
    table.Measure(job);
    totals.Add(job);
  }, errors);
  table.WriteHeader(out);
  std::vector<std::string> again;  // told once already
  ReadLogFiles(request.logFiles, [&](const JobRecord& job) { table.WriteRow(out, job); }, again);
  out << '\n';
  WriteTotals(out, totals, errors);
}

void WriteCsv(const ReportRequest& request, std::ostream& out, std::vector<std::string>& errors) {
  WriteCsvHeader(out);
  ReadLogFiles(request.logFiles, [&](const JobRecord& job) { WriteCsvRow(out, job); }, errors);
}

// The page goes beside its name first and takes it only once whole.
bool WritePage(const ReportRequest& request, std::vector<std::string>& errors, std::ostream& err) {
  const std::string scratch = request.page + ".part";
  {
    std::ofstream page(scratch, std::ios::binary | std::ios::trunc);
    if (page) WriteHtmlPage(request.logFiles, page, errors);
    // A stream that failed to open or to write stays failed, so this one test after the flush
    // covers both.
    if (!page.flush()) {
      std::remove(scratch.c_str());
      err << "Zanth_Production_Upload: the page " << ShownText(request.page) << " could not be written\n";
      return false;
    }
  }
  std::error_code renamed;
  // The block above has closed the stream by now; Windows would not rename a file still open for
  // writing. Until this succeeds, an older page stays as it was.
  std::filesystem::rename(scratch, request.page, renamed);  // replaces an older page, on Windows too
  if (renamed) {
    std::remove(scratch.c_str());
    err << "Zanth_Production_Upload: the page " << ShownText(request.page) << " could not be written\n";
    return false;
  }
  return true;
}

}  // namespace

// `--csv` in first place does not count; it only has meaning after `--report`.
bool AsksForReport(const std::vector<std::string>& arguments) {
  return !arguments.empty() && (arguments[0] == kReport || arguments[0] == kHtml);
}

std::optional<ReportRequest> ReadReportRequest(const std::vector<std::string>& arguments, std::string& why) {
  ReportRequest request;
  std::size_t next = 1;
  if (arguments.empty()) {
    why = "no report asked for";
    return std::nullopt;
  }
  if (arguments[0] == kHtml) {
    if (arguments.size() < 2) {
      why = "--report-html needs the page's file name";
      return std::nullopt;
    }
    request.form = ReportRequest::Form::Html;
    request.page = arguments[1];
    next = 2;
  } else if (arguments.size() > 1 && arguments[1] == kCsv) {
    request.form = ReportRequest::Form::Csv;
    next = 2;
  }
  // `next` is the first argument not yet used: 1 for a plain table, 2 after `--csv` or the page's
  // name. The size checks above keep it within the list.
  request.logFiles.assign(arguments.begin() + static_cast<std::ptrdiff_t>(next), arguments.end());
  if (request.logFiles.empty()) {
    why = "no log file named";
    return std::nullopt;
  }
  return request;
}

int RunReport(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err, std::size_t columns) {
  std::string why;
  const std::optional<ReportRequest> request = ReadReportRequest(arguments, why);
  if (!request) {
    err << "Zanth_Production_Upload: " << why << " (see --help)\n";
    return 2;
  }
  std::vector<std::string> errors;
  switch (request->form) {
    case ReportRequest::Form::Table: WriteTable(*request, out, errors, columns); break;
    case ReportRequest::Form::Csv: WriteCsv(*request, out, errors); break;
    case ReportRequest::Form::Html:
      // Without a page there is no report, and WritePage has already told why on `err`.
      if (!WritePage(*request, errors, err)) return 1;
      break;
  }
  // Sends the report out ahead of the complaints, which may share a terminal with it.
  out.flush();
  for (const auto& error : errors) err << "Zanth_Production_Upload: not read: " << ShownText(error) << '\n';
  return errors.empty() ? 0 : 1;
}

}  // namespace log_report
