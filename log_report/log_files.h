#pragma once
// Log files read as a stream of job records: one buffer, one line at a time.
#include <cstddef>
#include <string>
#include <vector>

#include "log_report/block_reader.h"

namespace log_report {

// The longest line kept whole; the rest of a longer one is passed over.
inline constexpr std::size_t kMaxLineLength = 64 * 1024;

// Hands every job of the file to `sink`, in order. False (with why) when it cannot be read.
bool ReadLogFile(const std::string& path, const BlockReader::JobSink& sink, std::string& error);

// The jobs of every file in turn; the files that could not be read, with why, in `errors`.
void ReadLogFiles(const std::vector<std::string>& paths, const BlockReader::JobSink& sink,
                  std::vector<std::string>& errors);

}  // namespace log_report
