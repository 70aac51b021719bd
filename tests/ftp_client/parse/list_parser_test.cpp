/*
 * Tests the parsing of directory listings into Windows-style find entries: Unix and DOS lines from
 * LIST, and the fact lines of MLSD and MLST. For LIST lines, tables of expected entries go through
 * one helper, which parses each line both with a fresh parser and with one that has seen the lines
 * before it. The order of the rows therefore matters. The current time is fixed, so that dates
 * without a year always give the same result.
 */
#include "ftp_client/parse/list_parser.h"

#include <gtest/gtest.h>

#include <vector>

#include "diagnostics/epoch.h"

using namespace ftp_client::parse;

namespace {

// 2024-06-15 12:00:00 UTC: dates without a year fall in the twelve months before it.
constexpr std::time_t kNow = 1718452800;

// FILETIME splits a 64-bit count of 100-nanosecond ticks into two halves.
std::uint64_t Ticks(const FileTime& t) {
  return (static_cast<std::uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
}

// Seconds since 1970 of the entry's last write time.
std::int64_t UnixTime(const FindData& entry) {
  // Ten million ticks make a second; the subtraction then moves the start of the count from 1601
  // to 1970. Fractions of a second are dropped by the division.
  return static_cast<std::int64_t>(Ticks(entry.ftLastWriteTime) / 10000000ULL) - diagnostics::kSecondsFrom1601To1970;
}

struct ExpectedEntry {
  const char* line;
  const char* name;  // nullptr: the line is skipped
  std::uint64_t size;
  std::uint32_t attributes;
  std::int64_t time;  // UTC seconds
};

// Each line on its own, and all of them read one after another by one parser, as a listing
// reads them into one entry: both give the expected entry.
void ExpectEntries(const std::vector<ExpectedEntry>& cases) {
  // This parser lives through the whole table and may carry over fields from the previous line,
  // while the entry is reused by both parsers. A value left behind by an earlier row therefore
  // shows up as a mismatch.
  ListParser listing(kNow);
  FindData entry;
  for (const auto& c : cases) {
    for (const bool alone : {true, false}) {
      const bool parsed = alone ? ListParser(kNow).Parse(c.line, entry) : listing.Parse(c.line, entry);
      if (c.name == nullptr) {
        // A skipped line still passes through the shared parser, so the next row also shows that a
        // refusal does not spoil it.
        EXPECT_FALSE(parsed) << c.line;
        continue;
      }
      ASSERT_TRUE(parsed) << c.line;
      EXPECT_EQ(entry.cFileName, c.name);
      EXPECT_EQ((static_cast<std::uint64_t>(entry.nFileSizeHigh) << 32) | entry.nFileSizeLow, c.size) << c.line;
      EXPECT_EQ(entry.dwFileAttributes, c.attributes) << c.line;
      EXPECT_EQ(UnixTime(entry), c.time) << c.line;
    }
  }
}

}  // namespace

// Attributes are the Windows flags: 0x80 normal, 0x10 directory, 0x01 read-only. Without a year,
// Jun 14 lies just before the fixed now and gets 2024, but Dec 24 would lie ahead and gets 2023.
TEST(ListParser, ReadsRealWorldListLines) {
  ExpectEntries({
      {"-rw-r--r--   1 owner group       1234 Jan 15  2023 report.csv", "report.csv", 1234, 0x80, 1673740800},
      {"-rw-r--r--   1 owner group       1234 Jun 14 10:30 today.csv", "today.csv", 1234, 0x80, 1718361000},
      {"-rw-r--r--   1 owner group         10 Dec 24 08:00 xmas.txt", "xmas.txt", 10, 0x80, 1703404800},
      {"drwxr-xr-x   2 owner group       4096 Mar  3  2021 a folder", "a folder", 4096, 0x10, 1614729600},
      {"lrwxrwxrwx   1 owner group         11 Feb  1  2022 latest -> report.csv", "latest", 11, 0x80, 1643673600},
      {"-r--r--r--   1 owner group          5 Feb  1  2022 locked.txt", "locked.txt", 5, 0x81, 1643673600},
      {"-rw-r--r--   1 ftp      ftp  3000000000 Feb  1  2022 big.iso", "big.iso", 3000000000ULL, 0x80, 1643673600},
      {"-rw-r--r--   1 owner              77 Feb  1  2022 no group", "no group", 77, 0x80, 1643673600},
      // Owners and groups named like months.
      {"-rw-r--r--   1 1000     dec          1234 Jan 15  2023 owner-id.csv", "owner-id.csv", 1234, 0x80, 1673740800},
      {"-rw-r--r--   1 dec      dec            12 Jan 15  2023 both.csv", "both.csv", 12, 0x80, 1673740800},
      {"-rw-r--r--   1 jan      5             300 Jun 14 10:30 group-id.csv", "group-id.csv", 300, 0x80, 1718361000},
      {"-rw-r--r--   1 u g 5 Jan 15  2023 Dec 25 2020 notes", "Dec 25 2020 notes", 5, 0x80, 1673740800},
      {"-rw-r--r--   1 owner group  9 Feb  1  2022  leading blank", " leading blank", 9, 0x80, 1643673600},
      {"01-15-24  10:30AM       <DIR>          Folder One", "Folder One", 0, 0x10, 1705314600},
      {"01-15-24  10:30PM                 1234 file name.txt", "file name.txt", 1234, 0x80, 1705357800},
      {"12-31-99  12:00AM                    1 old.txt", "old.txt", 1, 0x80, 946598400},
      {"total 42", nullptr, 0, 0, 0},
      {"", nullptr, 0, 0, 0},
      {"garbage line with words", nullptr, 0, 0, 0},
      {"-rw-r--r-- 1 a b 12 Foo 15 2023 x", nullptr, 0, 0, 0},
      {"01-15-24  25:30AM   1 bad.txt", nullptr, 0, 0, 0},
      {"-rw-r--r--   1 owner group       1234 Jan 15  2023 ", nullptr, 0, 0, 0},
  });
}

// A line that begins like the one before it: the shared fields are taken over, and whatever
// differs after them is read afresh.
TEST(ListParser, LinesThatBeginAlikeReadAsOnTheirOwn) {
  // An equal beginning does not guarantee equal fields. After "dec      12 Jan 15  2023 a", with
  // size 12, the row "dec      12  2023 b c" makes dec 12 the date and 1000 the size, and the row
  // after it must switch back. Likewise " -> " cuts the name only in lines starting with l, so the
  // last row keeps "x -> y" whole.
  ExpectEntries({
      {"-rw-r--r--   1 owner group       1234 Jan 15  2023 a.csv", "a.csv", 1234, 0x80, 1673740800},
      {"-rw-r--r--   1 owner group       1234 Jan 15  2023 b c", "b c", 1234, 0x80, 1673740800},
      {"-rw-r--r--   1 owner group       1234 Jan 15  2023 ", nullptr, 0, 0, 0},
      {"-rw-r--r--   1 owner group       1234 Jan 15  2023", nullptr, 0, 0, 0},
      {"-rw-r--r--   1 owner group       1235 Jan 15  2023 size.csv", "size.csv", 1235, 0x80, 1673740800},
      {"-rw-r--r--   1 owner group       1235 Jan 16  2023 day.csv", "day.csv", 1235, 0x80, 1673827200},
      {"-rw-r--r--   1 owner group       1235 Jan 16  2024 year.csv", "year.csv", 1235, 0x80, 1705363200},
      {"-rw-r--r--   1 owner group       1235 Jan 16 10:30 hour.csv", "hour.csv", 1235, 0x80, 1705401000},
      {"-rw-r--r--   1 owner group       1235 Jan 16 10:3 cut.csv", nullptr, 0, 0, 0},
      // Owner and group missing: the name needs two words to make eight fields.
      {"-rw-r--r--   1 77 Feb  1  2022 one", nullptr, 0, 0, 0},
      {"-rw-r--r--   1 77 Feb  1  2022 one two", "one two", 77, 0x80, 1643673600},
      {"-rw-r--r--   1 77 Feb  1  2022 three", nullptr, 0, 0, 0},
      {"-rw-r--r--   1 77 Feb  1  2022 four  ", nullptr, 0, 0, 0},
      // A group named like a month: when a year follows the day after it, that is the date.
      {"-rw-r--r--   1 1000     dec      12 Jan 15  2023 a", "a", 12, 0x80, 1673740800},
      {"-rw-r--r--   1 1000     dec      12  2023 b c", "b c", 1000, 0x80, 1702339200},
      {"-rw-r--r--   1 1000     dec      12 Jan 15  2023 d", "d", 12, 0x80, 1673740800},
      {"lrwxrwxrwx   1 owner group         11 Feb  1  2022 latest -> report.csv", "latest", 11, 0x80, 1643673600},
      {"lrwxrwxrwx   1 owner group         11 Feb  1  2022 x -> y", "x", 11, 0x80, 1643673600},
      {"-rw-r--r--   1 owner group         11 Feb  1  2022 x -> y", "x -> y", 11, 0x80, 1643673600},
  });
}

// Fact names are matched without regard to case, and the name is whatever follows the first blank,
// so "report 1.csv" keeps its own.
TEST(ListParser, ReadsMachineListingFacts) {
  FindData file;
  ASSERT_TRUE(ParseMlsxLine("type=file;size=1000;modify=20240115103000.250;perm=adfrw; report 1.csv", file));
  EXPECT_EQ(file.cFileName, "report 1.csv");
  EXPECT_EQ(file.nFileSizeLow, 1000u);
  EXPECT_EQ(file.dwFileAttributes, 0x80u);
  EXPECT_EQ(UnixTime(file), 1705314600);
  // The fraction .250 is a quarter of a second, or 2,500,000 ticks.
  EXPECT_EQ(Ticks(file.ftLastWriteTime) % 10000000ULL, 2500000u);
  // One entry for the rest: what an earlier line set must not show through.
  FindData entry;
  ASSERT_TRUE(ParseMlsxLine("Type=dir;Modify=20240115103000; sub", entry));
  EXPECT_EQ(entry.dwFileAttributes, 0x10u);
  // The perm fact has no write letter here, which sets the read-only flag on top of normal.
  ASSERT_TRUE(ParseMlsxLine("type=file;size=1;perm=r; ro.txt", entry));
  EXPECT_EQ(entry.dwFileAttributes, 0x81u);
  // The entries for the listed folder itself and for its parent are left out.
  EXPECT_FALSE(ParseMlsxLine("type=cdir;modify=20240115103000; .", entry));
  EXPECT_FALSE(ParseMlsxLine("type=pdir; ..", entry));
  EXPECT_FALSE(ParseMlsxLine("nofacts", entry));
  // A time of four digits is too short to use but does not cost the entry. The line has no size
  // either, so time and size must both be zero although earlier lines filled them in.
  ASSERT_TRUE(ParseMlsxLine("type=file;modify=2024; x", entry));
  EXPECT_EQ(Ticks(entry.ftLastWriteTime), 0u);
  EXPECT_EQ(entry.nFileSizeLow, 0u);
  EXPECT_EQ(entry.cFileName, "x");
}

// In an MLST reply the facts stand on an indented line between the first and the last. A one-line
// reply, a line without the leading blank and an error reply therefore yield no entry.
TEST(ListParser, TheEntryOfAnMlstReply) {
  FindData entry;
  ASSERT_TRUE(ParseMlstReply("250-Listing report.csv\n type=file;size=42;modify=20240115103000; report.csv\n250 End", entry));
  EXPECT_EQ(entry.nFileSizeLow, 42u);
  EXPECT_EQ(entry.cFileName, "report.csv");
  for (const std::string reply : {"250 Nothing listed", "250-Listing\nno blank first\n250 End", "550 No such file."}) {
    EXPECT_FALSE(ParseMlstReply(reply, entry)) << reply;
  }
}
