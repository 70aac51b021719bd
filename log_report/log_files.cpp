/*
 * Reads each log file in blocks of bytes, cuts them into lines and feeds these to a BlockReader,
 * which is given the sink for the jobs. LineSplitter carries an unfinished line from one block to
 * the next, so memory does not grow with the file. At the end the splitter must finish before the
 * reader, or the last line would come too late for the last job.
 */
#include "log_report/log_files.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string_view>
#include <sys/stat.h>

namespace log_report {

namespace {

constexpr std::size_t kReadBlock = 1 << 20;

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

bool IsRegularFile(const std::string& path) {
  struct stat status {};
  return ::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

// Splits what arrives into lines (LF or CR LF), keeping at most kMaxLineLength of each.
class LineSplitter {
 public:
  explicit LineSplitter(BlockReader& reader) : reader_(reader) {}
  void Add(std::string_view bytes) {
    while (!bytes.empty()) {
      const auto end = bytes.find('\n');
      const std::string_view piece = bytes.substr(0, end);
      // Cannot wrap below zero, since line_ never grows past the limit. Of a 70000-byte line,
      // 65536 bytes are kept and cut_ is set.
      const std::size_t room = kMaxLineLength - line_.size();
      if (piece.size() > room) cut_ = true;
      line_.append(piece.substr(0, room));
      // No line end yet: line_ waits for the next block to go on with it.
      if (end == std::string_view::npos) return;
      Emit();
      bytes.remove_prefix(end + 1);
    }
  }
  void Finish() {
    // A last line without a line end still counts; after a final LF there is nothing left to hand
    // on.
    if (!line_.empty()) Emit();
  }

 private:
  void Emit() {
    if (!line_.empty() && line_.back() == '\r') line_.pop_back();
    reader_.AddLine(line_, cut_);
    line_.clear();
    cut_ = false;
  }
  BlockReader& reader_;
  std::string line_;
  bool cut_ = false;
};

}  // namespace

// `error` must come in empty, because the result at the end is judged by it alone.
bool ReadLogFile(const std::string& path, const BlockReader::JobSink& sink, std::string& error) {
  if (!IsRegularFile(path)) {
    error = path + ": not a regular file";
    return false;
  }
  std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
  if (!file) {
    error = path + ": " + std::strerror(errno);
    return false;
  }
  BlockReader reader(path, DateOfLogFile(path), sink);
  LineSplitter lines(reader);
  std::unique_ptr<char[]> buffer(new char[kReadBlock]);
  for (std::size_t n; (n = std::fread(buffer.get(), 1, kReadBlock, file.get())) > 0;) lines.Add({buffer.get(), n});
  if (std::ferror(file.get())) {
    // No return here: the lines read before the failure still go through, so their jobs reach the
    // sink although the result is false.
    error = path + ": a read failed";
  }
  lines.Finish();
  reader.Finish();
  return error.empty();
}

void ReadLogFiles(const std::vector<std::string>& paths, const BlockReader::JobSink& sink,
                  std::vector<std::string>& errors) {
  for (const auto& path : paths) {
    // Fresh for each file, so one file's failure does not mark the next.
    std::string error;
    if (!ReadLogFile(path, sink, error)) errors.push_back(error);
  }
}

}  // namespace log_report
