#pragma once
// What the rows add up to: jobs and octets per outcome.
#include <array>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "log_report/job_record.h"

namespace log_report {

struct ReportTotals {
  std::array<std::int64_t, kOutcomeCount> jobs{};
  std::array<std::int64_t, kOutcomeCount> octets{};
  std::int64_t allJobs = 0;
  std::int64_t octetsSent = 0;  // of the files that arrived
  std::int64_t tornBlocks = 0;

  void Add(const JobRecord& job);
};

// The remarks a block earns when it is not whole: "no banner; 2 lines that are no trace
// line ..."; "" for a whole block.
std::string BlockRemarks(const JobRecord& job);
// The decisive message with the block's remarks after it.
std::string MessageWithRemarks(const JobRecord& job);

// "12 jobs: 9 delivered, 2 refused, 1 watchdog; 1234567 octets sent", then the files that
// could not be read, each on a line of its own.
void WriteTotals(std::ostream& out, const ReportTotals& totals, const std::vector<std::string>& errors);

}  // namespace log_report
