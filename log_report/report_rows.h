#pragma once
// One job as the rows of the report show it: the terminal's table, and CSV.
#include <array>
#include <cstddef>
#include <ostream>
#include <string>

#include "log_report/job_record.h"

namespace log_report {

// Every cell already shown (ShownText): date, start, zone, folder, file, octets, duration,
// rate, outcome, message.
inline constexpr std::size_t kColumnCount = 10;
using RowCells = std::array<std::string, kColumnCount>;
RowCells CellsOf(const JobRecord& job);

// The terminal's table: the widths are measured over every row first (a first reading of
// the files), then the rows are written aligned; the message takes what the terminal's width
// leaves (not cut when the width is 0: no terminal).
class TextTable {
 public:
  explicit TextTable(std::size_t terminalColumns);
  void Measure(const JobRecord& job);
  void WriteHeader(std::ostream& out) const;
  void WriteRow(std::ostream& out, const JobRecord& job) const;

 private:
  std::string Line(const RowCells& cells) const;
  std::array<std::size_t, kColumnCount> FittedWidths() const;
  std::size_t terminalColumns_;
  std::array<std::size_t, kColumnCount> widths_{};
};

// CSV (RFC 4180's quoting; lines end as the platform's text files do): a header, then one
// row per job.
void WriteCsvHeader(std::ostream& out);
void WriteCsvRow(std::ostream& out, const JobRecord& job);

}  // namespace log_report
