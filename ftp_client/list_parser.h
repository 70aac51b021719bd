#pragma once
// Turns the lines of a remote folder's catalogue into entries. No network I/O here.
//   - MLSD/MLST facts (RFC 3659): times in UTC.
//   - LIST in the Unix "ls -l" style and in the DOS/IIS style. Their times carry no zone
//     and are taken as UTC; a Unix date without a year is placed in the last twelve months.
// Lines that fit none of these are skipped.
// Attribute bits: 0x10 for a folder, 0x80 for any other entry, plus 0x1 (read-only) when the
// listing says the owner may not write the file. No other bit is ever set.
#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>

#include "ftp_client/internet_calls.h"

// Each parser fills every member of `entry` (reusing the room of its name) and says whether
// the line held an entry; when it did not, `entry` holds nothing of use.

// One MLSD line or the entry line of an MLST reply ("type=file;size=3; name").
bool ParseMlsxLine(std::string_view line, FindData& entry);

// The moment a listing is read (UTC seconds), which places dates that carry no year.
struct ListingTime {
  explicit ListingTime(std::time_t now);
  std::time_t now;
  int year;  // the year of `now`
};

// One LIST line.
bool ParseListLine(std::string_view line, const ListingTime& when, FindData& entry);

// Seconds since 1970 (UTC) as a file time.
FileTime FileTimeFromUnix(std::int64_t seconds);
