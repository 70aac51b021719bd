// The rows as the terminal and a spreadsheet get them: aligned, cut to the width, and text
// from outside (control characters, bytes that are not UTF-8, quotes, formulas) harmless.
#include <gtest/gtest.h>

#include <sstream>

#include "diagnostics/text_utils.h"
#include "log_report/report_rows.h"
#include "log_report/report_totals.h"
#include "log_report/shown_text.h"

using namespace log_report;

namespace {

// Builds a whole block's record running from 10:00:00 (36000000 ms after midnight) to 10:00:02.
// Only a delivered job gets octets and an upload time, so the other outcomes add nothing to the
// totals.
JobRecord Job(Outcome outcome, const std::string& file, const std::string& message) {
  JobRecord job;
  job.date = "2026-12-18";
  job.startMs = 36000000;
  job.endMs = 36002000;
  job.zone = 2;
  job.folder = "/out";
  job.localFile = file;
  job.outcome = outcome;
  job.message = message;
  job.opened = job.closed = true;
  if (outcome == Outcome::Delivered) {
    job.octets = 2048000;
    job.uploadMs = 2000;
  }
  return job;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

}  // namespace

TEST(ReportRowsTest, TheTableLinesUpAndFitsTheTerminal) {
  const JobRecord jobs[] = {Job(Outcome::Delivered, "/data/a.csv", ""),
                            Job(Outcome::Refused, "/a/much/longer/path/to/the/export/file/of/today.csv",
                                "Err: FTP: InternetConnect (530 Authentication failed.) and a great deal more text")};
  TextTable table(100);
  // All jobs are measured before the header goes out, because the column widths must suit the
  // widest rows and a written line can't be realigned.
  for (const auto& job : jobs) table.Measure(job);
  std::ostringstream out;
  table.WriteHeader(out);
  for (const auto& job : jobs) table.WriteRow(out, job);
  const auto lines = Lines(out.str());
  ASSERT_EQ(lines.size(), 3u);
  // Columns line up in characters (a cut path starts with a three-byte "…").
  const auto column = [](const std::string& line, const char* word) {
    // Counts the characters before the word, not its byte offset, so a multi-byte character
    // earlier in the line doesn't shift the result.
    return diagnostics::CharacterCount(line.substr(0, line.find(word)));
  };
  EXPECT_EQ(column(lines[1], "delivered"), column(lines[0], "outcome"));
  EXPECT_EQ(column(lines[2], "refused"), column(lines[0], "outcome"));
  EXPECT_NE(lines[1].find("2048000"), std::string::npos);
  // 2048000 octets in 2000 ms are 1024 octets per millisecond, shown as 1024 KB/s: a KB is 1000
  // octets here.
  EXPECT_NE(lines[1].find("1024 KB/s"), std::string::npos);
  for (const auto& line : lines) EXPECT_LE(diagnostics::CharacterCount(line), 100u) << line;
  EXPECT_NE(lines[2].find("\u2026"), std::string::npos);  // the message cut
  EXPECT_NE(lines[2].find("today.csv"), std::string::npos);  // a long path keeps its name
}

// The file name carries an escape sequence that clears a terminal, and the message a line break
// plus two bytes that are not valid UTF-8 by themselves. They must come out as visible escapes
// such as \x9b, in the table and in the CSV.
TEST(ReportRowsTest, TextFromOutsideIsShownNotObeyed) {
  const JobRecord job = Job(Outcome::Upload, "/d/=cmd|' /C calc'!A0\x1b[2J.csv",
                            "Upload: Err: 550 \"no\",\r\nforged line\x9b\xff");
  // With 0 columns the message must appear uncut, so its escaped text is looked for only there. At
  // 80 columns the end may be cut away, but no raw control character may get through.
  for (const std::size_t columns : {0u, 80u}) {
    TextTable table(columns);
    table.Measure(job);
    std::ostringstream out;
    table.WriteRow(out, job);
    const std::string line = out.str();
    EXPECT_EQ(line.find('\x1b'), std::string::npos);
    EXPECT_EQ(line.find('\r'), std::string::npos);
    // The only line feed is the one that ends the row, so a message can't start a row of its own.
    EXPECT_EQ(line.find('\n'), line.size() - 1);
    if (columns == 0) {
      EXPECT_NE(line.find("\\r\\nforged line\\x9b\\xff"), std::string::npos) << line;
    }
  }
  std::ostringstream csv;
  WriteCsvRow(csv, job);
  const std::string row = csv.str();
  EXPECT_EQ(row.find('\n'), row.size() - 1);
  // The cell is quoted and its inner quotes are doubled, while the line break stays as the text
  // \r\n.
  EXPECT_NE(row.find(",\"Upload: Err: 550 \"\"no\"\",\\r\\nforged line\\x9b\\xff\","), std::string::npos) << row;
  JobRecord formula = job;
  formula.localFile = "=HYPERLINK(\"x\")";
  std::ostringstream guarded;
  WriteCsvRow(guarded, formula);
  // The apostrophe before the equals sign makes a spreadsheet take the cell as text instead of a
  // formula.
  EXPECT_NE(guarded.str().find(",\"'=HYPERLINK(\"\"x\"\")\","), std::string::npos) << guarded.str();
}

TEST(ReportRowsTest, TotalsPerOutcomeAndTheBlocksNotWhole) {
  ReportTotals totals;
  totals.Add(Job(Outcome::Delivered, "/a", ""));
  totals.Add(Job(Outcome::Delivered, "/b", ""));
  JobRecord torn = Job(Outcome::Unplaced, "", "");
  // Clearing closed alone is enough to have the block counted as not whole and to give it the
  // remark checked at the end.
  torn.closed = false;
  totals.Add(torn);
  std::ostringstream out;
  WriteTotals(out, totals, {"missing.log: No such file or directory"});
  // Two delivered jobs of 2048000 octets make 4096000. The torn job counts twice, as unplaced and
  // as not whole, and a file that couldn't be read gets a line of its own.
  EXPECT_EQ(out.str(),
            "3 job(s): 1 unplaced, 2 delivered (4096000 octets); 4096000 octets sent; 1 block(s) not whole\n"
            "not read: missing.log: No such file or directory\n");
  EXPECT_EQ(MessageWithRemarks(torn), "(no closing line: the block is torn)");
}
