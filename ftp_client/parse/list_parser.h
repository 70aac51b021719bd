#pragma once
// Turns the lines of a remote folder's catalogue into entries. No network I/O here.
//   - MLSD/MLST facts (RFC 3659): times in UTC.
//   - LIST in the Unix "ls -l" style and in the DOS/IIS style. Their times carry no zone
//     and are taken as UTC; a Unix date without a year is placed in the last twelve months.
// Lines that fit none of these are skipped.
// Attribute bits: 0x10 for a folder, 0x80 for any other entry, plus 0x1 (read-only) when the
// listing says the owner may not write the file. No other bit is ever set.
#include <array>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>

#include "ftp_client/parse/find_data.h"

namespace ftp_client::parse {

// Each parser fills every member of `entry` (reusing the room of its name) and says whether
// the line held an entry; when it did not, `entry` holds nothing of use.

// One MLSD line or the entry line of an MLST reply ("type=file;size=3; name").
bool ParseMlsxLine(std::string_view line, FindData& entry);
// The entry of an MLST reply: its second line, indented by one blank ("250-...\n type=file;...
// name\n250 End"). False when the reply holds none.
bool ParseMlstReply(std::string_view reply, FindData& entry);

// The moment a listing is read (UTC seconds), which places dates that carry no year.
struct ListingTime {
  explicit ListingTime(std::time_t now);
  std::time_t now;
  int year;  // the year of `now`
};

// Where the first blank-separated fields of a line start and end (offsets into the line).
struct LineFields {
  static constexpr std::size_t kMax = 8;
  std::array<std::size_t, kMax> start{};
  std::array<std::size_t, kMax> end{};
  std::size_t count = 0;

  std::string_view In(std::string_view line, std::size_t i) const { return line.substr(start[i], end[i] - start[i]); }
};

// What a Unix LIST line says before its name.
struct UnixHead {
  std::string text;   // the line up to its name; empty before the first
  LineFields fields;  // its fields, the date's three last
  std::uint32_t attributes = 0;
  std::uint64_t size = 0;
  FileTime time{};
};

// The LIST lines of one listing. Lines of a listing mostly begin alike (type and permissions,
// links, owner, group, often size and date): the fields a line repeats byte for byte from the
// last head read are taken over, not read again. Each line gives what it gives on its own.
class ListParser {
 public:
  explicit ListParser(std::time_t now) : when_(now) {}
  bool Parse(std::string_view line, FindData& entry);

 private:
  bool ParseUnixLine(std::string_view line, FindData& entry);

  ListingTime when_;
  UnixHead head_;
};

// Seconds since 1970 (UTC) as a file time.
FileTime FileTimeFromUnix(std::int64_t seconds);

}  // namespace ftp_client::parse
