// One line of a listing, LIST and MLSD alike; and a whole listing cut into lines.
#include <cstdint>
#include <string_view>

#include "ftp_client/line_splitter.h"
#include "ftp_client/list_parser.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  LineSplitter lines(4096);
  lines.Feed(text.data(), text.size());
  std::string_view line;
  const ListingTime now(1718452800);
  FindData entry;
  while (lines.Next(line) == LineSplitter::Result::Line) {
    ParseListLine(line, now, entry);
    if (ParseMlsxLine(line, entry) && entry.cFileName.size() > line.size()) __builtin_trap();
  }
  if (lines.Rest(line)) ParseListLine(line, ListingTime(0), entry);
  return 0;
}
