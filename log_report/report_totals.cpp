/*
 * Counts jobs and octets by outcome and puts the sums, and the remarks on incomplete blocks, into
 * words. Add is called once per job; WriteTotals then prints the result in the order of the
 * Outcome values.
 */
#include "log_report/report_totals.h"

#include "log_report/shown_text.h"

namespace log_report {

void ReportTotals::Add(const JobRecord& job) {
  // The outcome serves as array index, which holds as long as the enumeration counts up from 0 and
  // Delivered stays last.
  const auto at = static_cast<std::size_t>(job.outcome);
  ++jobs[at];
  ++allJobs;
  if (job.octets) octets[at] += *job.octets;
  if (job.octets && !IsFailure(job.outcome)) octetsSent += *job.octets;
  // A block lacking both its start and its end counts once.
  if (!job.opened || !job.closed) ++tornBlocks;
}

std::string BlockRemarks(const JobRecord& job) {
  std::string remarks;
  const auto add = [&remarks](const std::string& remark) { remarks += (remarks.empty() ? "" : "; ") + remark; };
  if (!job.opened) add("no banner: the block's start is missing");
  // Said only when the banner was there; a block without it already has the remark above.
  if (job.opened && !job.closed) add("no closing line: the block is torn");
  if (job.foreignLines > 0) add(std::to_string(job.foreignLines) + " line(s) that are no trace line");
  if (job.cutLines > 0) add(std::to_string(job.cutLines) + " line(s) too long, cut");
  if (job.leftOut > 0) add(std::to_string(job.leftOut) + " more message(s) not kept");
  return remarks;
}

std::string MessageWithRemarks(const JobRecord& job) {
  const std::string remarks = BlockRemarks(job);
  if (remarks.empty()) return job.message;
  // A message "refused" with one remark reads "refused (no closing line: the block is torn)"; with
  // no message the brackets stand alone.
  return job.message.empty() ? "(" + remarks + ")" : job.message + " (" + remarks + ")";
}

void WriteTotals(std::ostream& out, const ReportTotals& totals, const std::vector<std::string>& errors) {
  out << totals.allJobs << " job(s)";
  // A colon before the first outcome with jobs, commas before the later ones; outcomes without
  // jobs are passed over.
  const char* separator = ": ";
  for (int o = 0; o < kOutcomeCount; ++o) {
    const auto at = static_cast<std::size_t>(o);
    if (totals.jobs[at] == 0) continue;
    out << separator << totals.jobs[at] << ' ' << OutcomeName(static_cast<Outcome>(o));
    if (totals.octets[at] > 0) out << " (" << totals.octets[at] << " octets)";
    separator = ", ";
  }
  out << "; " << totals.octetsSent << " octets sent";
  if (totals.tornBlocks > 0) out << "; " << totals.tornBlocks << " block(s) not whole";
  out << '\n';
  // A path may hold control characters, so it is shown like text from a log.
  for (const auto& error : errors) out << "not read: " << ShownText(error) << '\n';
}

}  // namespace log_report
