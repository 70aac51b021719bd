/*
 * Downloads run against a fake transfer layer, and the local file, the progress reports and the
 * trace lines are compared with exact expectations. A test connects first, then gives the fake its
 * remote content or the calls that are to fail, and then calls the client. The log, the error flag
 * and the fake's settings outlast a single call, so tests with several rounds clear what would
 * disturb the next one.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "diagnostics/module_state.h"
#include "support/ftp_client_fixture.h"
#include "support/test_files.h"
#include "support/temp_dir.h"

using namespace ftp_client;
using namespace ftp_client::layer;
using namespace ftp_client::parse;

using namespace Lib_Tools_Data_Upload;
using namespace diagnostics;
using test_support::FakeFtpTest;
using test_support::PatternBytes;
using test_support::ReadWholeFile;
using test_support::WriteWholeFile;

class DownloadTest : public test_support::FakeTransferTest {};

// A report follows every full 256 bytes and one more closes the transfer, while events counts only
// full blocks: 1000 bytes give 3 events and 4 reports, 512 give 2 and 3 with the last repeated,
// 100 give 0 and 1.
TEST_F(DownloadTest, ChunksAndProgressFollowTheRemoteSize) {
  struct Case {
    std::size_t size;
    int events;
    Progress progress;
  } cases[] = {
      {100, 0, {{100, 100}}},
      {512, 2, {{256, 512}, {512, 512}, {512, 512}}},
      {1000, 3, {{256, 1000}, {512, 1000}, {768, 1000}, {1000, 1000}}},
  };
  Connect();
  for (const auto& c : cases) {
    progress.clear();
    events = 0;
    ServeRemote("data.bin", PatternBytes(c.size));
    // Both names are passed by reference and come back without their outer blanks.
    std::string local = " " + (dir.path() / "data.bin").string() + " ";
    std::string remote = " data.bin ";
    WriteWholeFile(dir.path() / "data.bin", std::string(5000, 'o'));  // longer: must not remain
    ASSERT_TRUE(ftp.FTPDownloadFile(2, local, remote)) << c.size;
    EXPECT_EQ(local, (dir.path() / "data.bin").string());
    EXPECT_EQ(remote, "data.bin");
    EXPECT_EQ(ReadWholeFile(local), PatternBytes(c.size));
    EXPECT_EQ(progress, c.progress);
    EXPECT_EQ(events, c.events);
  }
  EXPECT_TRUE(Lines().empty());
}

TEST_F(DownloadTest, DataBeyondTheAnnouncedSizeIsKeptAndShortDataIsNotPadded) {
  Connect();
  std::string local = (dir.path() / "x").string();
  std::string remote = "x";
  // The third argument is the announced size. 700 bytes arrive where 300 were announced, so the
  // end of the data must end the loop, not the count.
  ServeRemote("x", PatternBytes(700), 300);  // an ASCII transfer may grow a file
  ASSERT_TRUE(ftp.FTPDownloadFile(2, local, remote));
  EXPECT_EQ(ReadWholeFile(local), PatternBytes(700));
  ServeRemote("x", PatternBytes(300), 700);  // or shrink it
  ASSERT_TRUE(ftp.FTPDownloadFile(2, local, remote));
  EXPECT_EQ(ReadWholeFile(local), PatternBytes(300));
}

TEST_F(DownloadTest, EmptyOrMissingRemoteFilesAndBlankNames) {
  Connect();
  std::string local = (dir.path() / "x").string();
  std::string remote = "x";
  // The checks at the end cover all three calls: size 0, no entry and a blank name must stop
  // before OpenFile.
  ServeRemote("x", "");
  EXPECT_FALSE(ftp.FTPDownloadFile(2, local, remote));
  fake->listing.clear();
  EXPECT_FALSE(ftp.FTPDownloadFile(2, local, remote));
  std::string blank = "  ";
  EXPECT_FALSE(ftp.FTPDownloadFile(2, local, blank));
  EXPECT_FALSE(std::filesystem::exists(local));
  EXPECT_TRUE(Lines().empty());
  EXPECT_FALSE(FTPErrorFlag);
  EXPECT_EQ(fake->Count("OpenFile"), 0);
}

TEST_F(DownloadTest, FailuresAndTheirMessages) {
  Connect();
  std::string local = (dir.path() / "x").string();
  std::string remote = "x";
  ServeRemote("x", PatternBytes(1000));
  // Two reads of 256 bytes succeed before the third fails, so 512 bytes stay on disk.
  fake->failReadNumber = 3;
  EXPECT_FALSE(ftp.FTPDownloadFile(5, local, remote));
  EXPECT_EQ(ReadWholeFile(local), PatternBytes(512));
  EXPECT_EQ(Masked()[1], "T :5:=:=:Err: FTP: InternetReadFile (InternetReadFile Err: 12030 Message: The "
                         "connection with the server was terminated abnormally)");

  ListeLog.Clear();
  fake->failing["OpenFile"] = kErrorExtendedError;
  fake->response = "550 No access.";
  EXPECT_FALSE(ftp.FTPDownloadFile(5, local, remote));
  EXPECT_EQ(Masked()[1], "T :5:=:=:Err: FTP: FtpOpenFile:GetFile: 'x'(550 No access.)");

  ListeLog.Clear();
  // OpenFile must succeed again for the run to reach CloseHandle, where an error still makes the
  // download fail.
  fake->failing.clear();
  fake->failing["CloseHandle"] = kErrorExtendedError;
  fake->response = "426 Transfer aborted.";
  EXPECT_FALSE(ftp.FTPDownloadFile(5, local, remote));
  EXPECT_EQ(Masked()[1], "T :5:=:=:Err: FTP: InternetCloseHandle (426 Transfer aborted.)");
}

TEST_F(DownloadTest, ALocalTargetThatCannotBeWrittenLeavesTheRemoteFileUnread) {
  Connect();
  ServeRemote("x", PatternBytes(1000));
  // The local folder does not exist, so the already opened remote file has to be closed again.
  std::string local = (dir.path() / "missing" / "x").string();
  std::string remote = "x";
  EXPECT_FALSE(ftp.FTPDownloadFile(5, local, remote));
  EXPECT_EQ(fake->Count("ReadFile"), 0);
  EXPECT_EQ(fake->calls.back().rfind("CloseHandle", 0), 0u);  // the remote file, closed unread
  const auto masked = Masked();
  ASSERT_EQ(masked.size(), 3u);
  EXPECT_EQ(masked[1], "T : :=:=:Err:53 (File not found: " + local +
                           " (Line: 2040))  Source:Cls_FTP Sub:FTPDownloadFile");
}

TEST_F(DownloadTest, SimpleGetTracesItsSuccessForNoZone) {
  Connect();
  fake->remoteFiles["r"] = "abc";
  const std::string local = (dir.path() / "l").string();
  EXPECT_TRUE(ftp.SimpleFTPGetFile(4, local, "r"));
  EXPECT_EQ(ReadWholeFile(local), "abc");
  fake->failing["GetFile"] = kErrorExtendedError;
  fake->response = "550 Gone.";
  EXPECT_FALSE(ftp.SimpleFTPGetFile(4, local, "r"));
  // One success line and one report of three lines make four, which puts the failure text at index
  // 2.
  const auto masked = Masked();
  ASSERT_EQ(masked.size(), 4u);
  EXPECT_EQ(masked[0], "T : :=:=:FTP: SimpleFtpGetFile Ok: '" + local + "' / 'r'");
  EXPECT_EQ(masked[2], "T :4:=:=:Err: FTP: SimpleFtpGetFile '" + local + "' / 'r'(550 Gone.)");
}
