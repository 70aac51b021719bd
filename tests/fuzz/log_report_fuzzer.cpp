// Log text into job records, and every record into the table, CSV and the page's rows: no
// crash, and no byte of a row that could steer a terminal or break out of a page's text.
#include <cstdint>
#include <sstream>
#include <string>

#include "log_report/block_reader.h"
#include "log_report/html_page.h"
#include "log_report/report_rows.h"
#include "log_report/report_totals.h"

using namespace log_report;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string log(reinterpret_cast<const char*>(data), size);
  TextTable table(80);
  ReportTotals totals;
  std::ostringstream out;
  BlockReader reader("fuzz_20261218.log", "2026-12-18", [&](const JobRecord& job) {
    totals.Add(job);
    table.Measure(job);
    table.WriteRow(out, job);
    WriteCsvRow(out, job);
    const std::string html = HtmlText(job.localFile + job.message + job.folder);
    if (html.find_first_of("<>\"'\x1b\r\n") != std::string::npos) __builtin_trap();
    if (job.SpanMs() && (*job.SpanMs() < 0 || *job.SpanMs() >= 24LL * 3600 * 1000)) __builtin_trap();
  });
  for (std::size_t start = 0; start <= log.size();) {
    auto end = log.find('\n', start);
    if (end == std::string::npos) end = log.size();
    reader.AddLine(std::string_view(log).substr(start, end - start), false);
    start = end + 1;
  }
  reader.Finish();
  const std::string rows = out.str();
  if (rows.find('\x1b') != std::string::npos) __builtin_trap();
  return 0;
}
