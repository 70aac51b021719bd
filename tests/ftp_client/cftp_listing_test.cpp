/*
 * Size queries and directory listings are run on entries placed in a fake layer. Both walk the
 * entries with a first call and then next calls, so a failure can be set at either point. The
 * results are checked together with the framed reports of three lines in the shared log, whose
 * middle line holds the message.
 */
#include <gtest/gtest.h>


#include "diagnostics/module_state.h"
#include "ftp_client/parse/list_parser.h"
#include "support/ftp_client_fixture.h"

using namespace ftp_client;
using namespace ftp_client::layer;
using namespace ftp_client::parse;

using namespace Lib_Tools_Data_Upload;
using namespace diagnostics;
using test_support::FakeFtpTest;
using test_support::ListedEntry;

namespace {



}  // namespace

class ListingTest : public FakeFtpTest {};

TEST_F(ListingTest, SizeQueryPrefersTheExactNameOverALookAlike) {
  Connect();
  // The blank is sent as the wildcard '?', which also matches '_', so both entries come back and
  // the second, exact one must win.
  fake->listing = {ListedEntry("my_file.txt", 11), ListedEntry("my file.txt", 22)};
  EXPECT_EQ(ftp.GetFTPFileSize(2, "my file.txt"), 22);
  EXPECT_EQ(fake->calls.front(), "FindFirstEntry my?file.txt");
  fake->listing = {ListedEntry("my_file.txt", 11)};
  EXPECT_EQ(ftp.GetFTPFileSize(2, "my file.txt"), 11);  // only a look-alike: the first entry
  // The size is returned as a 32-bit number, so 5000000000 is capped at 2147483647.
  fake->listing = {ListedEntry("huge.iso", 5000000000ULL)};
  EXPECT_EQ(ftp.GetFTPFileSize(2, "huge.iso"), 2147483647);
  EXPECT_TRUE(Lines().empty());
}

TEST_F(ListingTest, SizeQueryWhoseListingBreaksOffGivesNoSize) {
  Connect();
  fake->listing = {ListedEntry("my_file.txt", 11), ListedEntry("my file.txt", 22)};
  // The look-alike has been read when the listing breaks off. Its 11 must not be returned, since
  // the exact name could still have followed; -2 means a failed query, -1 a missing file.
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
  FindData outOfRange = ListedEntry("old", 1);
  // Past the year 9999.
  outOfRange.ftCreationTime = outOfRange.ftLastAccessTime = outOfRange.ftLastWriteTime = {0xFFFFFFFFu, 0x7FFFFFFFu};
  for (int i = 0; i < 1000; ++i) {
    outOfRange.cFileName = "old-" + std::to_string(i);
    fake->listing.push_back(outOfRange);
    fake->listing.push_back(ListedEntry("twin", 1));
  }
  const auto list = ftp.GetDirectoryListing("*");
  ASSERT_TRUE(list);
  // The 1000 bad dates and 999 repeated twins make 1999 errors; 20 are reported singly, which
  // leaves 1979 for the summary.
  EXPECT_EQ(list->Count(), 1001);  // every dated entry (time 0) and one twin
  // One framed report for each of the first 20 unusable entries, then one summary.
  ASSERT_EQ(Lines().size(), 20u * 3 + 3);
  // The 20 reports fill indexes 0 to 59, so the summary's message is at 61.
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
  fake->listing = {ListedEntry("a", 1), ListedEntry("b", 2), ListedEntry("c", 3)};
  // The first entry comes from FindFirstEntry, so it is already stored when the next call fails.
  // The caller gets null, but Directory() still holds that one entry.
  fake->failing["FindNextEntry"] = kErrorConnectionAborted;
  EXPECT_EQ(ftp.GetDirectoryListing("*"), nullptr);
  EXPECT_EQ(ftp.Directory()->Count(), 1);  // what came before the failure stays
  const auto masked = Masked();
  // Three failures give nine lines, with their messages at 1, 4 and 7. GetDirectoryListing takes
  // no zone, so its reports show a blank one.
  ASSERT_EQ(masked.size(), 9u);
  EXPECT_EQ(masked[1], "T :3:=:=:Err: FTP: FtpFindFirstFile (GetFTPFileSize)(550 Nope.)");
  EXPECT_EQ(masked[4], "T : :=:=:Err: FTP: FtpFindFirstFile (GetDirectoryListing) (550 Nope.)");
  EXPECT_EQ(masked[7], "T : :=:=:Err: FTP: InternetFindNextFile (InternetFindNextFile Err: 12030 Message: "
                       "The connection with the server was terminated abnormally)");
  EXPECT_TRUE(FTPErrorFlag);
}
