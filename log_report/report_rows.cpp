/*
 * Turns a job into ten display cells and writes them either as an aligned table row or as a CSV
 * row. CellsOf is the common source, so both forms show the same texts. For the table, TextTable
 * first measures the jobs, then narrows the path columns to the terminal and pads or cuts each
 * cell. Measuring must be over before the header is written, because each line works out its
 * widths anew from what was measured so far.
 */
#include "log_report/report_rows.h"

#include <algorithm>

#include "diagnostics/text_utils.h"
#include "log_report/report_totals.h"
#include "log_report/shown_text.h"

namespace log_report {

namespace {

constexpr std::array<const char*, kColumnCount> kHeadings = {"date", "start", "zone", "folder", "file",
                                                             "octets", "duration", "rate", "outcome", "message"};
// The widest a path column grows; longer paths keep their end.
constexpr std::size_t kFolderWidth = 24;
constexpr std::size_t kFileWidth = 36;
// Positions in kHeadings and RowCells. The loops stop before the message column, so it has to stay
// the last one.
constexpr std::size_t kFolderColumn = 3, kFileColumn = 4, kMessageColumn = 9;
constexpr std::size_t kNarrowestMessage = 10;
constexpr std::size_t kNarrowestPath = 8;  // what the paths give up first on a narrow terminal
constexpr std::size_t kColumnGap = 2;

// Zone, octets, duration and rate, aligned right so that their digits line up.
bool IsNumberColumn(std::size_t column) { return column == 2 || (column >= 5 && column <= 7); }

// A cell a spreadsheet would take for a formula is kept as text.
std::string CsvCell(const std::string& text) {
  std::string cell = text;
  // `=1+1` becomes `'=1+1`. A negative number gets the apostrophe too.
  if (!cell.empty() && std::string_view("=+-@").find(cell.front()) != std::string_view::npos) cell.insert(0, "'");
  // A leading space also asks for quotes, as some readers would trim it. Quotes inside are
  // doubled: `a"b` becomes `"a""b"`.
  if (cell.find_first_of(",\"\r\n") == std::string::npos && cell.find(' ') != 0) return cell;
  return "\"" + diagnostics::ReplaceAll(cell, "\"", "\"\"") + "\"";
}

}  // namespace

RowCells CellsOf(const JobRecord& job) {
  RowCells cells;
  cells[0] = job.date;
  cells[1] = job.startMs ? TimeOfDay(*job.startMs) : "";
  cells[2] = job.zone ? std::to_string(*job.zone) : "";
  cells[3] = ShownText(job.folder);
  cells[4] = ShownText(job.localFile);
  cells[5] = job.octets ? std::to_string(*job.octets) : "";
  cells[6] = job.DurationMs() ? std::to_string(*job.DurationMs()) + " ms" : "";
  // Needs the traced upload time; the job's whole span would include more than the transfer.
  cells[7] = job.octets && job.uploadMs ? Rate(*job.octets, *job.uploadMs) : "";
  cells[8] = OutcomeName(job.outcome);
  cells[9] = ShownText(MessageWithRemarks(job));
  return cells;
}

TextTable::TextTable(std::size_t terminalColumns) : terminalColumns_(terminalColumns) {
  // Starting from the headings keeps a column as wide as its title even when its cells are empty.
  for (std::size_t c = 0; c < kColumnCount; ++c) widths_[c] = diagnostics::CharacterCount(kHeadings[c]);
}

void TextTable::Measure(const JobRecord& job) {
  const RowCells cells = CellsOf(job);
  for (std::size_t c = 0; c < kMessageColumn; ++c) widths_[c] = std::max(widths_[c], diagnostics::CharacterCount(cells[c]));
  // Held down after each job, so one very long path cannot widen the table; Line cuts such a path
  // to fit.
  widths_[kFolderColumn] = std::min(widths_[kFolderColumn], kFolderWidth);
  widths_[kFileColumn] = std::min(widths_[kFileColumn], kFileWidth);
}

// The file's column, then the folder's, narrowed until the message has room.
std::array<std::size_t, kColumnCount> TextTable::FittedWidths() const {
  std::array<std::size_t, kColumnCount> widths = widths_;
  if (terminalColumns_ == 0) return widths;
  // The message's least width is set aside first, then the other columns with their gaps are
  // added.
  std::size_t used = kNarrowestMessage;
  for (std::size_t c = 0; c < kMessageColumn; ++c) used += widths[c] + kColumnGap;
  // Say the columns and gaps take 132, with file 36 and folder 24, and the terminal has 100. With
  // the message's 10 that makes 142, so 42 too many. The file column gives its spare 28 and
  // shrinks to 8, then the folder gives the last 14 and shrinks to 10. If both run out of spare,
  // the line stays wider than the terminal.
  for (const std::size_t c : {kFileColumn, kFolderColumn}) {
    const std::size_t spare = widths[c] > kNarrowestPath ? widths[c] - kNarrowestPath : 0;
    const std::size_t over = used > terminalColumns_ ? used - terminalColumns_ : 0;
    const std::size_t taken = std::min(spare, over);
    widths[c] -= taken;
    used -= taken;
  }
  return widths;
}

std::string TextTable::Line(const RowCells& cells) const {
  const auto widths = FittedWidths();
  std::string line;
  for (std::size_t c = 0; c < kMessageColumn; ++c) {
    const std::string cell = c == kFolderColumn || c == kFileColumn ? CutStart(cells[c], widths[c]) : cells[c];
    line += IsNumberColumn(c) ? PadLeft(cell, widths[c]) : PadRight(cell, widths[c]);
    line += std::string(kColumnGap, ' ');
  }
  std::string message = cells[kMessageColumn];
  if (terminalColumns_ > 0) {
    const std::size_t used = diagnostics::CharacterCount(line);
    // The comparison keeps the unsigned difference from wrapping when the columns alone fill the
    // terminal; the message then still gets its 10 characters.
    message = CutEnd(message, std::max(terminalColumns_ > used ? terminalColumns_ - used : 0, kNarrowestMessage));
  }
  // An empty message would leave the padding at the line's end, so trailing spaces are taken off
  // next.
  line += message;
  while (!line.empty() && line.back() == ' ') line.pop_back();
  return line;
}

void TextTable::WriteHeader(std::ostream& out) const {
  RowCells headings;
  for (std::size_t c = 0; c < kColumnCount; ++c) headings[c] = kHeadings[c];
  out << Line(headings) << '\n';
}

void TextTable::WriteRow(std::ostream& out, const JobRecord& job) const { out << Line(CellsOf(job)) << '\n'; }

void WriteCsvHeader(std::ostream& out) {
  // These names must match the order of `fields` in WriteCsvRow.
  out << "date,start,end,zone,folder,file,octets,duration_ms,outcome,message,retries,log_file,line\n";
}

void WriteCsvRow(std::ostream& out, const JobRecord& job) {
  const RowCells cells = CellsOf(job);
  const auto duration = job.DurationMs();
  // Unlike the table, this has the duration as a bare number and no rate, and adds the end time,
  // the retries and where the block stands in its log.
  const std::string fields[] = {
      cells[0], cells[1], job.endMs ? TimeOfDay(*job.endMs) : "", cells[2], cells[3], cells[4], cells[5],
      duration ? std::to_string(*duration) : "", cells[8], cells[9], std::to_string(job.retries),
      ShownText(job.source), std::to_string(job.lineNumber)};
  const char* separator = "";
  for (const auto& field : fields) {
    out << separator << CsvCell(field);
    separator = ",";
  }
  out << '\n';
}

}  // namespace log_report
