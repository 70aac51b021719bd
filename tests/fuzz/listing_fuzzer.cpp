// One line of a listing, LIST and MLSD alike; and a whole listing cut into lines.
#include <cstdint>
#include <string_view>

#include "ftp_client/parse/line_splitter.h"
#include "ftp_client/parse/list_parser.h"

using namespace ftp_client::parse;

namespace {

bool SameTime(const FileTime& a, const FileTime& b) {
  return a.dwLowDateTime == b.dwLowDateTime && a.dwHighDateTime == b.dwHighDateTime;
}

bool SameEntry(const FindData& a, const FindData& b) {
  return a.dwFileAttributes == b.dwFileAttributes && a.nFileSizeLow == b.nFileSizeLow &&
         a.nFileSizeHigh == b.nFileSizeHigh && SameTime(a.ftCreationTime, b.ftCreationTime) &&
         SameTime(a.ftLastAccessTime, b.ftLastAccessTime) && SameTime(a.ftLastWriteTime, b.ftLastWriteTime) &&
         a.cFileName == b.cFileName;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  LineSplitter lines(4096);
  lines.Feed(text.data(), text.size());
  std::string_view line;
  constexpr std::time_t kNow = 1718452800;
  ListParser listing(kNow);
  FindData entry;
  FindData alone;
  while (lines.Next(line) == LineSplitter::Result::Line) {
    // A line read after others gives what it gives on its own.
    const bool parsed = listing.Parse(line, entry);
    if (ListParser(kNow).Parse(line, alone) != parsed) __builtin_trap();
    if (parsed && !SameEntry(entry, alone)) __builtin_trap();
    if (ParseMlsxLine(line, entry) && entry.cFileName.size() > line.size()) __builtin_trap();
  }
  if (lines.Rest(line)) ListParser(0).Parse(line, entry);
  return 0;
}
