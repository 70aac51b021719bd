// Listings whose times depend on the process's time zone. POSIX only: it sets TZ.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "diagnostics/module_state.h"
#include "diagnostics/trace_log.h"
#include "support/ftp_client_fixture.h"

using namespace ftp_client;
using namespace ftp_client::layer;
using namespace ftp_client::parse;

using namespace Lib_Tools_Data_Upload;
using namespace diagnostics;
using test_support::FakeFtpTest;
using test_support::ListedEntry;

namespace {


// Sets the process's time zone for the duration of a test.
class TimeZone {
 public:
  // The old value is copied before setenv, which may invalidate the pointer that getenv returned.
  // tzset makes the C library take up the new zone.
  explicit TimeZone(const char* zone) {
    const char* old = std::getenv("TZ");
    if (old != nullptr) saved_ = old;
    had_ = old != nullptr;
    setenv("TZ", zone, 1);
    tzset();
  }
  // Runs at the end of the scope, also when an ASSERT leaves the test early, so the zone does not
  // leak into later tests.
  ~TimeZone() {
    if (had_) {
      setenv("TZ", saved_.c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }

 private:
  std::string saved_;
  // Tells a TZ that was unset from one that was set to an empty text; saved_ is empty in both
  // cases.
  bool had_ = false;
};

}  // namespace

class ListingTest : public FakeFtpTest {};

TEST_F(ListingTest, EachListingIsFreshAndCaseTwinsAreReported) {
  TimeZone utc("UTC");
  Connect();
  // "A.TXT" differs from "a.txt" only in case, so it is reported and dropped. The first one stays,
  // which is why Count is 2 and Item(1) has size 1. Items are numbered from 1.
  fake->listing = {ListedEntry("a.txt", 1), ListedEntry("sub", 0, 0x10), ListedEntry("A.TXT", 3)};
  const auto first = ftp.GetDirectoryListing("*");
  ASSERT_TRUE(first);
  EXPECT_EQ(first, ftp.Directory());
  EXPECT_EQ(first->Count(), 2);
  EXPECT_TRUE(first->Item(2)->Directory);
  EXPECT_EQ(first->Item(1)->FileSize, 1);
  // Times are days since 1899-12-30 with the time of day as the fraction: 10:30 is 10.5 / 24 =
  // 0.4375.
  EXPECT_DOUBLE_EQ(first->Item(1)->LastWriteTime, 45306.4375);  // 2024-01-15 10:30 UTC
  ASSERT_EQ(Lines().size(), 3u);
  EXPECT_NE(Lines()[1].find("Source:Cls_DirList Sub:Add"), std::string::npos);

  fake->listing = {ListedEntry("z", 9)};
  const auto second = ftp.GetDirectoryListing("z");
  ASSERT_TRUE(second);
  EXPECT_EQ(second->Count(), 1);
  EXPECT_EQ(first->Count(), 2);  // the caller's earlier list is untouched

  // No match returns null, yet Directory() is then a new empty list and not the previous result.
  fake->listing.clear();
  EXPECT_EQ(ftp.GetDirectoryListing("*.none"), nullptr);
  EXPECT_EQ(ftp.Directory()->Count(), 0);
}

TEST_F(ListingTest, FileTimesBecomeLocalDateTimes) {
  // This is -25569 days of 86400 seconds, counted from 1970-01-01.
  constexpr std::int64_t kEpoch1899 = -2209161600;  // 1899-12-30 00:00 UTC
  struct Case {
    const char* zone;
    std::int64_t utc;
    double expected;
  } cases[] = {
      {"UTC", kEpoch1899, 0.0},
      {"UTC", kEpoch1899 + 86400, 1.0},
      {"UTC", kEpoch1899 + 86400 + 43200, 1.5},
      {"CET-1", kEpoch1899 - 3600, 0.0},         // one hour east of UTC
      {"EST5", 1705314600 + 5 * 3600, 45306.4375},
  };
  Connect();
  for (const auto& c : cases) {
    // Made anew in each round, so the zone is in force before the listing is converted and
    // restored before the next case. POSIX zone texts count hours west of UTC as positive: "EST5"
    // turns 15:30 UTC into 10:30 local time.
    TimeZone zone(c.zone);
    fake->listing = {ListedEntry("f", 1, 0x80, c.utc)};
    const auto list = ftp.GetDirectoryListing("f");
    ASSERT_TRUE(list);
    // The tolerance of 1e-9 days is less than a tenth of a millisecond, so an error of one second
    // (about 1.2e-5 days) would fail.
    EXPECT_NEAR(list->Item(1)->LastWriteTime, c.expected, 1e-9) << c.zone << " " << c.utc;
  }
}

// Entries one after another with the same time, a new time, and the old time again; one of
// them carries three different times.
TEST_F(ListingTest, EachEntryKeepsItsOwnTimes) {
  TimeZone utc("UTC");
  constexpr std::int64_t kDay = 86400;
  constexpr std::int64_t kEpoch1899 = -2209161600;  // 1899-12-30 00:00 UTC
  // ListedEntry puts one time into all three fields, so the other two are taken from helper
  // entries for days 4 and 5.
  FindData three = ListedEntry("c", 1, 0x80, kEpoch1899 + 3 * kDay);
  three.ftLastAccessTime = ListedEntry("x", 1, 0x80, kEpoch1899 + 4 * kDay).ftLastAccessTime;
  three.ftLastWriteTime = ListedEntry("x", 1, 0x80, kEpoch1899 + 5 * kDay).ftLastWriteTime;
  Connect();
  fake->listing = {ListedEntry("a", 1, 0x80, kEpoch1899 + 2 * kDay), ListedEntry("b", 1, 0x80, kEpoch1899 + 2 * kDay),
                   three, ListedEntry("d", 1, 0x80, kEpoch1899 + 2 * kDay), ListedEntry("e", 1, 0x80, kEpoch1899 + 4 * kDay)};
  const auto list = ftp.GetDirectoryListing("*");
  ASSERT_TRUE(list);
  // The columns are creation, last access and last write in days. A time carried over from the
  // entry before, or from another field of "c", would show up here as a wrong number.
  const double expected[][3] = {{2, 2, 2}, {2, 2, 2}, {3, 4, 5}, {2, 2, 2}, {4, 4, 4}};
  ASSERT_EQ(list->Count(), 5);
  for (int i = 0; i < 5; ++i) {
    const auto item = list->Item(i + 1);
    EXPECT_DOUBLE_EQ(item->CreationTime, expected[i][0]) << item->Filename;
    EXPECT_DOUBLE_EQ(item->LastAccessTime, expected[i][1]) << item->Filename;
    EXPECT_DOUBLE_EQ(item->LastWriteTime, expected[i][2]) << item->Filename;
  }
}
