/*
 * Builds the HTML report from log files in two readings. In WriteHtmlPage, the first reading adds
 * up totals, hourly octets and lane counts per day, and writes each job's table row to a scratch
 * file for its outcome. The page is then written from top to bottom: summary, errors, days, and
 * the groups copied back from the scratch files. WriteTimeline reads a day's files again and draws
 * each bar as its record arrives, so jobs need not be held in memory. Both readings must meet the
 * same records in the same order for the bars to fit the height worked out from the first.
 */
#include "log_report/html_page.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <random>

#include "log_report/html_style.h"
#include "log_report/log_files.h"
#include "log_report/report_rows.h"
#include "log_report/report_totals.h"
#include "log_report/shown_text.h"

namespace log_report {

namespace {

constexpr int kDayMs = 24 * 3600 * 1000;
// The timeline's drawing: a plot 930 units wide between margins, one lane per overlap.
constexpr double kPlotLeft = 40, kPlotWidth = 930;
constexpr double kLaneHeight = 10, kLaneGap = 3, kPlotTop = 6, kAxisHeight = 22;
constexpr double kShortestBar = 2;  // units, so that a job of a second still shows
// Bounds the drawing's height: 40 lanes of 13 units under a top margin of 6 make a plot of 526
// units.
constexpr std::size_t kMaxLanes = 40;
constexpr double kHourChartHeight = 150, kHourBarsHeight = 110;

// A file of the system's temporary folder that holds a group's rows until the page takes
// them; removed once closed. (tmpfile() would write into the drive's root on Windows.)
class ScratchFile {
 public:
  ScratchFile() {
    std::error_code error;
    const auto folder = std::filesystem::temp_directory_path(error);
    // When no folder or file can be had, file_ stays null; users must test the object before
    // calling get().
    if (error) return;
    std::random_device random;
    for (int attempt = 0; attempt < 8 && !file_; ++attempt) {
      path_ = folder / ("zanth-report-" + std::to_string(random()) + "-" + std::to_string(random()) + ".part");
      // Opening with "w+b" would empty an existing file, so a taken name is skipped. Binary mode
      // returns the rows byte for byte.
      if (std::filesystem::exists(path_, error)) continue;
      file_ = std::fopen(path_.string().c_str(), "w+b");
    }
  }
  ~ScratchFile() {
    // Without an open file, path_ may name a file this object did not create, so nothing is
    // removed.
    if (!file_) return;
    // Closed first, because Windows refuses to remove a file that is still open this way.
    std::fclose(file_);
    std::error_code ignored;
    std::filesystem::remove(path_, ignored);
  }
  ScratchFile(const ScratchFile&) = delete;
  ScratchFile& operator=(const ScratchFile&) = delete;
  std::FILE* get() const { return file_; }
  explicit operator bool() const { return file_ != nullptr; }

 private:
  std::filesystem::path path_;
  std::FILE* file_ = nullptr;
};

// Maps milliseconds since midnight to drawing units: noon, 43200000, gives 40 + 465 = 505.
double X(std::int64_t ms) { return kPlotLeft + kPlotWidth * static_cast<double>(ms) / kDayMs; }

std::string Number(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", value);
  return text;
}

// Divides by 1000, not 1024: 1234567 becomes "1.2 MB", while an amount below 1000 is shown
// exactly. The limit of 4 keeps the index inside `units`, so larger amounts stay in TB.
std::string Octets(std::int64_t octets) {
  const char* units[] = {"octets", "KB", "MB", "GB", "TB"};
  double value = static_cast<double>(octets);
  int unit = 0;
  while (value >= 1000 && unit < 4) {
    value /= 1000;
    ++unit;
  }
  return unit == 0 ? std::to_string(octets) + " octets" : Number(value) + " " + units[unit];
}

// Where a job's bar stands on its day: its start (0 when it began the day before) and end.
struct Bar {
  std::int64_t from = 0, to = 0;
};
std::optional<Bar> BarOf(const JobRecord& job) {
  if (!job.startMs || !job.endMs) return std::nullopt;
  Bar bar{*job.startMs, *job.endMs};
  // A job from 23:50 to 00:10 is drawn from 0 to 600000.
  if (bar.to < bar.from) bar.from = 0;  // ran past midnight: the day of its log file is its end's
  // Two units are 185806 ms, about three minutes. Lanes are placed with this widened end, so short
  // bars close to each other do not cover one another.
  const auto shortest = static_cast<std::int64_t>(kShortestBar / kPlotWidth * kDayMs);
  bar.to = std::max(bar.to, bar.from + shortest);
  return bar;
}

// Lanes for overlapping bars, the same way on both readings of a day.
class Lanes {
 public:
  // Takes the first lane whose last bar has ended. Bars 0-10, 5-15 and 12-20 go to lanes 0, 1 and
  // 0.
  std::size_t Place(const Bar& bar) {
    for (std::size_t lane = 0; lane < ends_.size(); ++lane) {
      if (ends_[lane] <= bar.from) return Put(lane, bar);
    }
    if (ends_.size() < kMaxLanes) {
      ends_.push_back(0);
      return Put(ends_.size() - 1, bar);
    }
    // With all 40 lanes busy, the bar goes where the last one ends soonest and overlaps it there.
    const auto earliest = std::min_element(ends_.begin(), ends_.end()) - ends_.begin();
    return Put(static_cast<std::size_t>(earliest), bar);
  }
  std::size_t Count() const { return ends_.size(); }

 private:
  std::size_t Put(std::size_t lane, const Bar& bar) {
    ends_[lane] = bar.to;
    return lane;
  }
  std::vector<std::int64_t> ends_;
};

// What the first reading leaves for one date. Of `lanes` only the count is used later, for the
// timeline's height; `files` is the list for the second reading.
struct Day {
  std::array<std::int64_t, 24> octetsPerHour{};
  std::int64_t jobs = 0;
  Lanes lanes;
  std::vector<std::string> files;
};

std::string OutcomeClass(Outcome outcome) {
  std::string name = OutcomeName(outcome);
  // A space would split the name into two classes, and the result also serves as a section's id.
  std::replace(name.begin(), name.end(), ' ', '-');
  return "o-" + name;
}

std::string RowHtml(const JobRecord& job) {
  const RowCells cells = CellsOf(job);
  std::string row = "<tr class=\"job " + OutcomeClass(job.outcome) + "\">";
  static constexpr const char* kCellClass[] = {"when", "when", "num", "wide", "", "num", "num wide", "num wide", "when", ""};
  // Stops before the last column, the message, which is built below from several parts. kCellClass
  // needs an entry for each column before that.
  for (std::size_t c = 0; c + 1 < kColumnCount; ++c) {
    row += std::string("<td class=\"") + kCellClass[c] + "\">" + HtmlText(cells[c]) + "</td>";
  }
  row += "<td class=\"msg\">";
  // A failure shows all its framed messages; other jobs, and failures without any, show the single
  // message.
  if (IsFailure(job.outcome) && !job.framed.empty()) {
    row += "<pre class=\"framed\">";
    for (const auto& text : job.framed) row += HtmlText(text) + "\n";
    row += "</pre>";
  } else if (!job.message.empty()) {
    row += "<div>" + HtmlText(job.message) + "</div>";
  }
  if (IsFailure(job.outcome)) {
    for (const auto& note : job.notes) row += "<div class=\"note\">" + HtmlText(note) + "</div>";
  }
  const std::string remarks = BlockRemarks(job);
  if (!remarks.empty()) row += "<div class=\"remark\">" + HtmlText(remarks) + "</div>";
  row += "<div class=\"where\">" + HtmlText(job.source) + ":" + std::to_string(job.lineNumber) + "</div></td></tr>\n";
  return row;
}

void WriteBar(std::ostream& out, const JobRecord& job, const Bar& bar, std::size_t lane) {
  // Each lane takes 13 units, so lane 2 starts at 6 + 26 = 32.
  const double y = kPlotTop + static_cast<double>(lane) * (kLaneHeight + kLaneGap);
  out << "<rect class=\"bar " << OutcomeClass(job.outcome) << "\" x=\"" << Number(X(bar.from)) << "\" y=\""
      << Number(y) << "\" width=\"" << Number(X(bar.to) - X(bar.from)) << "\" height=\"" << Number(kLaneHeight)
      << "\"><title>" << HtmlText((job.startMs ? TimeOfDay(*job.startMs) : "") + " " + OutcomeName(job.outcome) + " " +
                                  job.localFile + " " + job.message)
      << "</title></rect>\n";
}

void WriteHourAxis(std::ostream& out, double y) {
  for (int hour = 0; hour <= 24; hour += 3) {
    const double x = X(static_cast<std::int64_t>(hour) * 3600 * 1000);
    out << "<line class=\"tick\" x1=\"" << Number(x) << "\" y1=\"0\" x2=\"" << Number(x) << "\" y2=\"" << Number(y)
        << "\"/><text class=\"hour\" x=\"" << Number(x) << "\" y=\"" << Number(y + 16) << "\">" << hour
        << "h</text>\n";
  }
}

void WriteTimeline(std::ostream& out, const std::string& date, const Day& day) {
  // The viewBox is written before any bar, so the height has to come from the first reading. At
  // least one lane is assumed, which keeps a day without bars at 19 units.
  const double plotHeight = kPlotTop + static_cast<double>(std::max<std::size_t>(day.lanes.Count(), 1)) *
                                           (kLaneHeight + kLaneGap);
  out << "<div class=\"scroll\"><svg class=\"timeline\" viewBox=\"0 0 1000 " << Number(plotHeight + kAxisHeight)
      << "\" role=\"img\" aria-label=\"Jobs of " << HtmlText(date) << " by the hour\">\n";
  WriteHourAxis(out, plotHeight);
  // Starts with empty lanes: day.lanes still holds the ends of the whole day and would place the
  // bars differently.
  Lanes lanes;
  const BlockReader::JobSink bars = [&](const JobRecord& job) {
    if (const auto bar = BarOf(job)) WriteBar(out, job, *bar, lanes.Place(*bar));
  };
  std::vector<std::string> ignored;  // told once already, by the first reading
  ReadLogFiles(day.files, bars, ignored);
  out << "</svg></div>\n";
}

void WriteOctetsPerHour(std::ostream& out, const Day& day) {
  // At least 1, so that a day without octets does not divide by zero below.
  const std::int64_t most = std::max<std::int64_t>(1, *std::max_element(day.octetsPerHour.begin(), day.octetsPerHour.end()));
  out << "<div class=\"scroll\"><svg class=\"hours\" viewBox=\"0 0 1000 " << Number(kHourChartHeight)
      << "\" role=\"img\" aria-label=\"Octets sent per hour\">\n";
  WriteHourAxis(out, kHourBarsHeight + 10);
  const double slot = kPlotWidth / 24;
  for (std::size_t hour = 0; hour < 24; ++hour) {
    const std::int64_t octets = day.octetsPerHour[hour];
    if (octets == 0) continue;
    // Scaled to the day's busiest hour: with 200 as the most, 50 octets give a height of 27.5 and
    // a top at 92.5.
    const double height = kHourBarsHeight * static_cast<double>(octets) / static_cast<double>(most);
    // An hour's slot is 38.75 units wide; 2 units stay free on each side, leaving a bar of 34.75.
    const double x = kPlotLeft + slot * static_cast<double>(hour) + 2;
    const double y = kHourBarsHeight + 10 - height;
    out << "<rect class=\"octets\" x=\"" << Number(x) << "\" y=\"" << Number(y) << "\" width=\"" << Number(slot - 4)
        << "\" height=\"" << Number(height) << "\"><title>" << hour << "h: " << Octets(octets)
        << "</title></rect><text class=\"amount\" x=\"" << Number(x + (slot - 4) / 2) << "\" y=\"" << Number(y - 2)
        << "\">" << Octets(octets) << "</text>\n";
  }
  out << "</svg></div>\n";
}

void WriteSummary(std::ostream& out, const ReportTotals& totals) {
  out << "<p class=\"summary\"><b>" << totals.allJobs << " job(s)</b>, " << HtmlText(Octets(totals.octetsSent))
      << " sent (" << totals.octetsSent << " octets)";
  if (totals.tornBlocks > 0) out << "; " << totals.tornBlocks << " block(s) not whole";
  out << "</p>\n<ul class=\"legend\">\n";
  for (int o = 0; o < kOutcomeCount; ++o) {
    const auto at = static_cast<std::size_t>(o);
    if (totals.jobs[at] == 0) continue;
    // The cast relies on the outcomes being numbered from 0 to kOutcomeCount - 1, the same index
    // as in totals.jobs.
    const auto outcome = static_cast<Outcome>(o);
    out << "<li><span class=\"swatch " << OutcomeClass(outcome) << "\"></span>" << OutcomeName(outcome) << ": "
        << totals.jobs[at] << "</li>\n";
  }
  out << "</ul>\n";
}

void WriteGroup(std::ostream& out, Outcome outcome, std::int64_t jobs, std::FILE* rows) {
  out << "<section class=\"group " << OutcomeClass(outcome) << "\" id=\"" << OutcomeClass(outcome) << "\">\n<h2>"
      << OutcomeName(outcome) << " <small>(" << jobs << ")</small></h2>\n<div class=\"scroll\"><table>\n<thead><tr>"
      << "<th>date</th><th>start</th><th class=\"num\">zone</th><th class=\"wide\">folder</th><th>file</th>"
      << "<th class=\"num\">octets</th><th class=\"num wide\">duration</th><th class=\"num wide\">rate</th>"
      << "<th>outcome</th><th>message</th></tr></thead>\n<tbody>\n";
  // Goes back to the first row; C also requires a repositioning between writing to a stream and
  // reading from it.
  std::rewind(rows);
  // Copied in pieces of 64 KiB, so a large group is never in memory as a whole.
  char buffer[1 << 16];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, rows)) > 0;) out.write(buffer, static_cast<std::streamsize>(n));
  out << "</tbody></table></div>\n</section>\n";
}

}  // namespace

std::string HtmlText(std::string_view text) {
  std::string escaped;
  // Each character is replaced once, so the "&" of an entity is not escaped again. Both quote
  // marks are covered, which lets the result stand inside attributes too.
  for (const char c : ShownText(text)) {
    switch (c) {
      case '&': escaped += "&amp;"; break;
      case '<': escaped += "&lt;"; break;
      case '>': escaped += "&gt;"; break;
      case '"': escaped += "&quot;"; break;
      case '\'': escaped += "&#39;"; break;
      default: escaped += c;
    }
  }
  return escaped;
}

void WriteHtmlPage(const std::vector<std::string>& paths, std::ostream& out, std::vector<std::string>& errors) {
  std::map<std::string, Day> days;
  // Files without a date in their name share the empty key, shown as "undated".
  for (const auto& path : paths) days[DateOfLogFile(path)].files.push_back(path);
  std::array<std::unique_ptr<ScratchFile>, kOutcomeCount> groups;
  ReportTotals totals;
  std::int64_t rowsLost = 0;
  const BlockReader::JobSink collect = [&](const JobRecord& job) {
    totals.Add(job);
    Day& day = days[job.date];
    ++day.jobs;
    // The whole amount counts for the hour the job started in: 13:30 is 48600000, so hour 13. The
    // remainder by 24 keeps a start past the day's end inside the array.
    if (job.octets && !IsFailure(job.outcome) && job.startMs) day.octetsPerHour[static_cast<std::size_t>(*job.startMs / 3600000 % 24)] += *job.octets;
    if (const auto bar = BarOf(job)) day.lanes.Place(*bar);
    auto& group = groups[static_cast<std::size_t>(job.outcome)];
    // Created with the first job of an outcome, so unused outcomes open no file.
    if (!group) group = std::make_unique<ScratchFile>();
    const std::string row = RowHtml(job);
    // A missing scratch file or a short write costs the row only; the job is already in the
    // totals.
    if (!*group || std::fwrite(row.data(), 1, row.size(), group->get()) != row.size()) ++rowsLost;
  };
  ReadLogFiles(paths, collect, errors);
  // Added before the errors are written out, so the page itself tells of lost rows, as does the
  // caller's list.
  if (rowsLost > 0) errors.push_back(std::to_string(rowsLost) + " row(s) could not be kept in a scratch file");

  out << kPageHead;
  WriteSummary(out, totals);
  for (const auto& error : errors) out << "<p class=\"error\">not read: " << HtmlText(error) << "</p>\n";
  for (const auto& [date, day] : days) {
    // A date whose files gave no job gets no section.
    if (day.jobs == 0) continue;
    out << "<section class=\"day\">\n<h2>" << (date.empty() ? "undated" : HtmlText(date)) << " <small>(" << day.jobs
        << " job(s))</small></h2>\n";
    WriteTimeline(out, date, day);
    WriteOctetsPerHour(out, day);
    out << "</section>\n";
  }
  for (int o = 0; o < kOutcomeCount; ++o) {
    const auto at = static_cast<std::size_t>(o);
    // A group without a usable scratch file is skipped here; its jobs still show in the summary.
    if (totals.jobs[at] > 0 && groups[at] && *groups[at]) {
      WriteGroup(out, static_cast<Outcome>(o), totals.jobs[at], groups[at]->get());
    }
  }
  out << kPageFoot;
}

}  // namespace log_report
