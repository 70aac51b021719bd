#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "diagnostics/module_state.h"
#include "ftp_client/list_parser.h"
#include "support/ftp_client_fixture.h"

using namespace Lib_Tools_Data_Upload;
using test_support::FakeFtpTest;

namespace {

FindData Entry(const std::string& name, std::uint64_t size, std::uint32_t attributes = 0x80,
               std::int64_t unixTime = 1705314600) {
  FindData entry;
  entry.cFileName = name;
  entry.nFileSizeLow = static_cast<std::uint32_t>(size);
  entry.nFileSizeHigh = static_cast<std::uint32_t>(size >> 32);
  entry.dwFileAttributes = attributes;
  entry.ftCreationTime = entry.ftLastAccessTime = entry.ftLastWriteTime = FileTimeFromUnix(unixTime);
  return entry;
}

// Sets the process's time zone for the duration of a test.
class TimeZone {
 public:
  explicit TimeZone(const char* zone) {
    const char* old = std::getenv("TZ");
    if (old != nullptr) saved_ = old;
    had_ = old != nullptr;
    setenv("TZ", zone, 1);
    tzset();
  }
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
  bool had_ = false;
};

}  // namespace

class ListingTest : public FakeFtpTest {};

TEST_F(ListingTest, SizeQueryPrefersTheExactNameOverALookAlike) {
  Connect();
  fake->listing = {Entry("my_file.txt", 11), Entry("my file.txt", 22)};
  EXPECT_EQ(ftp.GetFTPFileSize(2, "my file.txt"), 22);
  EXPECT_EQ(fake->calls.front(), "FindFirstEntry my?file.txt");
  fake->listing = {Entry("my_file.txt", 11)};
  EXPECT_EQ(ftp.GetFTPFileSize(2, "my file.txt"), 11);  // only a look-alike: the first entry
  fake->listing = {Entry("huge.iso", 5000000000ULL)};
  EXPECT_EQ(ftp.GetFTPFileSize(2, "huge.iso"), 2147483647);
  EXPECT_TRUE(Lines().empty());
}

TEST_F(ListingTest, SizeQueryWhoseListingBreaksOffGivesNoSize) {
  Connect();
  fake->listing = {Entry("my_file.txt", 11), Entry("my file.txt", 22)};
  fake->failing["FindNextEntry"] = kErrorConnectionAborted;
  EXPECT_EQ(ftp.GetFTPFileSize(4, "my file.txt"), -2);
  EXPECT_TRUE(FTPErrorFlag);
  const auto masked = Masked();
  ASSERT_EQ(masked.size(), 3u);
  EXPECT_EQ(masked[1], "T :4:=:=:Err: FTP: InternetFindNextFile (InternetFindNextFile Err: 12030 Message: The "
                       "connection with the server was terminated abnormally)");
}

TEST_F(ListingTest, AHostileListingGivesABoundedTrace) {
  Connect();
  FindData outOfRange = Entry("old", 1);
  // Past the year 9999.
  outOfRange.ftCreationTime = outOfRange.ftLastAccessTime = outOfRange.ftLastWriteTime = {0xFFFFFFFFu, 0x7FFFFFFFu};
  for (int i = 0; i < 1000; ++i) {
    outOfRange.cFileName = "old-" + std::to_string(i);
    fake->listing.push_back(outOfRange);
    fake->listing.push_back(Entry("twin", 1));
  }
  const auto list = ftp.GetDirectoryListing("*");
  ASSERT_TRUE(list);
  EXPECT_EQ(list->Count(), 1001);  // every dated entry (time 0) and one twin
  // One framed report for each of the first 20 unusable entries, then one summary.
  ASSERT_EQ(Lines().size(), 20u * 3 + 3);
  EXPECT_EQ(Masked()[61], "T : :=:=:Err: FTP: GetDirectoryListing: the errors of 1979 more entries are not "
                          "reported one by one");
}

TEST_F(ListingTest, SizeQueryOfAMissingFileSaysNothing) {
  Connect();
  EXPECT_EQ(ftp.GetFTPFileSize(2, "missing.txt"), -1);
  EXPECT_TRUE(Lines().empty());
  EXPECT_FALSE(FTPErrorFlag);
  EXPECT_EQ(ftp.GetLastErrorMessage(), "");
}

TEST_F(ListingTest, FailedQueriesHaveTheirOwnMessages) {
  Connect();
  fake->failing["FindFirstEntry"] = kErrorExtendedError;
  fake->response = "550 Nope.";
  EXPECT_EQ(ftp.GetFTPFileSize(3, "x"), -2);
  EXPECT_EQ(ftp.GetDirectoryListing("*"), nullptr);
  fake->failing.clear();
  fake->listing = {Entry("a", 1), Entry("b", 2), Entry("c", 3)};
  fake->failing["FindNextEntry"] = kErrorConnectionAborted;
  EXPECT_EQ(ftp.GetDirectoryListing("*"), nullptr);
  EXPECT_EQ(ftp.Directory()->Count(), 1);  // what came before the failure stays
  const auto masked = Masked();
  ASSERT_EQ(masked.size(), 9u);
  EXPECT_EQ(masked[1], "T :3:=:=:Err: FTP: FtpFindFirstFile (GetFTPFileSize)(550 Nope.)");
  EXPECT_EQ(masked[4], "T : :=:=:Err: FTP: FtpFindFirstFile (GetDirectoryListing) (550 Nope.)");
  EXPECT_EQ(masked[7], "T : :=:=:Err: FTP: InternetFindNextFile (InternetFindNextFile Err: 12030 Message: "
                       "The connection with the server was terminated abnormally)");
  EXPECT_TRUE(FTPErrorFlag);
}

TEST_F(ListingTest, EachListingIsFreshAndCaseTwinsAreReported) {
  TimeZone utc("UTC");
  Connect();
  fake->listing = {Entry("a.txt", 1), Entry("sub", 0, 0x10), Entry("A.TXT", 3)};
  const auto first = ftp.GetDirectoryListing("*");
  ASSERT_TRUE(first);
  EXPECT_EQ(first, ftp.Directory());
  EXPECT_EQ(first->Count(), 2);
  EXPECT_TRUE(first->Item(2)->Directory);
  EXPECT_EQ(first->Item(1)->FileSize, 1);
  EXPECT_DOUBLE_EQ(first->Item(1)->LastWriteTime, 45306.4375);  // 2024-01-15 10:30 UTC
  ASSERT_EQ(Lines().size(), 3u);
  EXPECT_NE(Lines()[1].find("Source:Cls_DirList Sub:Add"), std::string::npos);

  fake->listing = {Entry("z", 9)};
  const auto second = ftp.GetDirectoryListing("z");
  ASSERT_TRUE(second);
  EXPECT_EQ(second->Count(), 1);
  EXPECT_EQ(first->Count(), 2);  // the caller's earlier list is untouched

  fake->listing.clear();
  EXPECT_EQ(ftp.GetDirectoryListing("*.none"), nullptr);
  EXPECT_EQ(ftp.Directory()->Count(), 0);
}

TEST_F(ListingTest, FileTimesBecomeLocalDateTimes) {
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
    TimeZone zone(c.zone);
    fake->listing = {Entry("f", 1, 0x80, c.utc)};
    const auto list = ftp.GetDirectoryListing("f");
    ASSERT_TRUE(list);
    EXPECT_NEAR(list->Item(1)->LastWriteTime, c.expected, 1e-9) << c.zone << " " << c.utc;
  }
}
