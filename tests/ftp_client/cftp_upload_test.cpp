/*
 * Checks the chunked upload and the one-call put against a fake layer. The chunked upload opens
 * the local file, then the remote one, sets the caller's size, and sends 256-byte chunks for files
 * up to 24576 bytes or 24576-byte chunks for larger ones. It pauses, handles events and reports
 * progress as it goes, and closing the remote file decides whether the upload counts. The failure
 * tests therefore look at three things: the trace, the error flag, and whether the size was
 * already set when the failure came.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>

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
using test_support::WriteWholeFile;

class UploadTest : public test_support::FakeTransferTest {
 protected:
  // Creates the file with a known byte pattern, so a test can compare the remote copy with
  // PatternBytes of the same size.
  std::string LocalFile(std::size_t size, const std::string& name = "export.csv") {
    const auto path = dir.path() / name;
    WriteWholeFile(path, PatternBytes(size));
    return path.string();
  }
};

TEST_F(UploadTest, ChunksPausesEventsAndProgressFollowTheFileSize) {
  // The cases sit around the chunk limits. 1000 bytes go as three chunks of 256 and one of 232;
  // 24577 is just above the limit, so it goes as 24576 and 1. 49152 is exactly two large chunks,
  // and an exact multiple gets one extra report repeating the total. An empty file has no writes
  // but still reports {0, 0}.
  struct Case {
    std::size_t size;
    int writes;
    std::string lastWrite;
    Progress progress;
  } cases[] = {
      {0, 0, "", {{0, 0}}},
      {1000, 4, "WriteFile 232", {{256, 1000}, {512, 1000}, {768, 1000}, {1000, 1000}}},
      {24577, 2, "WriteFile 1", {{24576, 24577}, {24577, 24577}}},
      {49152, 2, "WriteFile 24576", {{24576, 49152}, {49152, 49152}, {49152, 49152}}},
  };
  Connect();
  for (const auto& c : cases) {
    fake->calls.clear();
    progress.clear();
    slept.clear();
    events = 0;
    std::string local = LocalFile(c.size);
    std::string remote = "export.csv";
    // A start value no upload could produce, so the check also proves that 0 is really assigned
    // for the empty file.
    std::int32_t size = -7;
    ASSERT_TRUE(ftp.FTPUploadFile(2, local, remote, size)) << c.size;
    EXPECT_EQ(size, static_cast<std::int32_t>(c.size));
    EXPECT_EQ(fake->Count("WriteFile"), c.writes) << c.size;
    if (c.writes > 0) {
      // The last write is the second call from the end because closing the remote file comes after
      // it.
      EXPECT_EQ(fake->calls[fake->calls.size() - 2], c.lastWrite);
    }
    EXPECT_EQ(progress, c.progress) << c.size;
    // One pause of 100 and one round of event handling belong to each write, so the empty file has
    // neither.
    EXPECT_EQ(slept, std::vector<long long>(static_cast<std::size_t>(c.writes), 100));
    EXPECT_EQ(events, c.writes);
    EXPECT_EQ(fake->remoteFiles["export.csv"], PatternBytes(c.size));
  }
  EXPECT_TRUE(Lines().empty());
}

TEST_F(UploadTest, ExactlyOneLargeChunkStillGoesIn256ByteChunks) {
  Connect();
  std::string local = LocalFile(24576);
  std::string remote = "x";
  std::int32_t size = 0;
  ASSERT_TRUE(ftp.FTPUploadFile(2, local, remote, size));
  // 24576 / 256 = 96 writes. The 97th progress report repeats the total because no partial chunk
  // is left over.
  EXPECT_EQ(fake->Count("WriteFile 256"), 96);
  ASSERT_EQ(progress.size(), 97u);
  EXPECT_EQ(progress[95], std::make_pair(24576, 24576));
  EXPECT_EQ(progress[96], std::make_pair(24576, 24576));
}

TEST_F(UploadTest, NamesAreTrimmedInPlaceAndBlankNamesAskNothing) {
  Connect();
  // Both names are taken by reference and trimmed in the caller's own strings, which the two
  // checks after the upload rely on.
  std::string local = "  " + LocalFile(10) + " ";
  std::string remote = " a.csv  ";
  std::int32_t size = 0;
  ASSERT_TRUE(ftp.FTPUploadFile(2, local, remote, size));
  EXPECT_EQ(local, (dir.path() / "export.csv").string());
  EXPECT_EQ(remote, "a.csv");
  fake->calls.clear();
  std::string blank = "   ";
  size = -1;
  // A name that is blank after trimming fails silently: no layer call, no trace line, no error
  // flag, and the size keeps its old value.
  EXPECT_FALSE(ftp.FTPUploadFile(2, local, blank, size));
  EXPECT_TRUE(fake->calls.empty());
  EXPECT_EQ(size, -1);
  EXPECT_FALSE(FTPErrorFlag);
  EXPECT_TRUE(Lines().empty());
}

TEST_F(UploadTest, RemoteFileRefusedKeepsTheSizeUnchanged) {
  Connect();
  fake->failing["OpenFile"] = 12003;
  fake->response = "550 Permission denied.";
  std::string local = LocalFile(1000);
  std::string remote = " out.csv";
  std::int32_t size = -1;
  EXPECT_FALSE(ftp.FTPUploadFile(4, local, remote, size));
  const std::string message = "Err: FTP: FtpOpenFile:PutFile: out.csv'(550 Permission denied.)";
  // The frame lines repeat '=' to the exact length of the message, after the same prefix.
  const std::string rule = "T :4:=:=:" + std::string(message.size(), '=');
  const std::vector<std::string> expected = {rule, "T :4:=:=:" + message, rule};
  EXPECT_EQ(Masked(), expected);
  // The size is assigned after the remote file has opened, so a refusal leaves the caller's value
  // alone.
  EXPECT_EQ(size, -1);
  EXPECT_TRUE(FTPErrorFlag);
}

TEST_F(UploadTest, FailedWritesReportWhichChunkAndKeepTheSize) {
  // The suffix tells full chunks from the remainder. With 1000 bytes, write 3 is a full 256-byte
  // chunk and gives "/1", while write 4 sends the last 232 bytes and gives "/2". With 60000 bytes,
  // write 2 is still a full chunk of 24576, so it gives "/1".
  struct Case {
    std::size_t size;
    int failingWrite;
    const char* message;
  } cases[] = {
      {1000, 3, "Err: FTP: InternetWriteFile/1 (InternetWriteFile Err: 12030 Message: The connection "
                "with the server was terminated abnormally)"},
      {1000, 4, "Err: FTP: InternetWriteFile/2 (InternetWriteFile2 Err: 12030 Message: The connection "
                "with the server was terminated abnormally)"},
      {60000, 2, "Err: FTP: InternetWriteFile/1 (InternetWriteFile Err: 12030 Message: The connection "
                 "with the server was terminated abnormally)"},
  };
  for (const auto& c : cases) {
    // Each case gets its own fake and client, so no write count or open handle carries over from
    // the failure before.
    auto fresh = std::make_shared<test_support::FakeInternetCalls>();
    fresh->failWriteNumber = c.failingWrite;
    cFTP client(fresh);
    ASSERT_TRUE(client.OpenConnection(2, "s", "u", "p"));
    ListeLog.Clear();
    std::string local = LocalFile(c.size);
    std::string remote = "r";
    std::int32_t size = 0;
    EXPECT_FALSE(client.FTPUploadFile(2, local, remote, size));
    // Unlike a refused open, a failed write comes after the size was set, so the caller sees the
    // full local size despite the false result.
    EXPECT_EQ(size, static_cast<std::int32_t>(c.size));
    const auto masked = Masked();
    ASSERT_EQ(masked.size(), 3u);
    EXPECT_EQ(masked[1], std::string("T :2:=:=:") + c.message);
    EXPECT_EQ(fresh->Count("CloseHandle"), 0);  // the remote file stays as it is
  }
}

TEST_F(UploadTest, ARefusedFinalReplyIsNotAnUpload) {
  Connect();
  // The server's verdict on the stored file arrives when the handle is closed, so the upload fails
  // here although all 300 bytes were written.
  fake->failing["CloseHandle"] = 12003;
  fake->response = "552 Requested file action aborted. Exceeded storage allocation.";
  std::string local = LocalFile(300);
  std::string remote = "r";
  std::int32_t size = 0;
  EXPECT_FALSE(ftp.FTPUploadFile(2, local, remote, size));
  const auto masked = Masked();
  ASSERT_EQ(masked.size(), 3u);
  EXPECT_EQ(masked[1], "T :2:=:=:Err: FTP: InternetCloseHandle (552 Requested file action aborted. "
                       "Exceeded storage allocation.)");
  EXPECT_TRUE(FTPErrorFlag);
  EXPECT_EQ(size, 300);
}

// The local file is opened before the server is asked for anything: a file that cannot be
// read (missing, a folder) is reported and never costs the server its copy.
TEST_F(UploadTest, ALocalFileThatCannotBeReadNeverTouchesTheServer) {
  Connect();
  fake->remoteFiles["gone.csv"] = "the server's good copy";
  // A folder is refused as the platform refuses it (75 here, 70 on Windows).
  for (const auto& path : {dir.path() / "gone.csv", dir.path()}) {
    ListeLog.Clear();
    std::string local = path.string();
    std::string remote = "gone.csv";
    std::int32_t size = -1;
    EXPECT_FALSE(ftp.FTPUploadFile(2, local, remote, size));
    const auto masked = Masked();
    ASSERT_EQ(masked.size(), 3u);
    // 53 stands for the missing file; 70 and 75 are the refusals of a folder.
    EXPECT_TRUE(std::regex_search(masked[1], std::regex("^T :2:=:=:Err:(53|70|75) \\("))) << masked[1];
    EXPECT_NE(masked[1].find(local + " (Line: 1480))  Source:Cls_FTP Sub:FTPUploadFile Zone: 2"), std::string::npos);
    EXPECT_TRUE(fake->calls.empty()) << fake->calls.front();
    EXPECT_EQ(fake->remoteFiles["gone.csv"], "the server's good copy");
    EXPECT_EQ(size, -1);
    EXPECT_TRUE(FTPErrorFlag);
  }
}

TEST_F(UploadTest, ALocalFileThatShrinksWhileSentIsAFailureAndLeavesNoRemoteCopy) {
  Connect();
  std::string local = LocalFile(200000);
  // The listener uses this separate copy because `local` is handed to the upload by reference
  // while the listener runs.
  const std::string path = local;
  ftp.SetFileTransferProgressListener([&](std::int32_t current, std::int32_t) {
    // Cuts the file to 10000 bytes once 24576 are sent, which puts the read position beyond the
    // new end.
    if (current == 24576) std::filesystem::resize_file(path, 10000);
  });
  std::string remote = "export.csv";
  std::int32_t size = 0;
  EXPECT_FALSE(ftp.FTPUploadFile(2, local, remote, size));
  EXPECT_TRUE(FTPErrorFlag);
  // All 200000 bytes would take 9 writes (8 × 24576 = 196608, then 3392).
  EXPECT_LT(fake->Count("WriteFile"), 8);  // no chunk after the short read
  // The partial remote copy is deleted here, whereas a failed write leaves it in place.
  EXPECT_EQ(fake->Count("DeleteRemoteFile export.csv"), 1);
  EXPECT_EQ(fake->remoteFiles.count("export.csv"), 0u);
  const auto masked = Masked();
  ASSERT_EQ(masked.size(), 3u);
  EXPECT_EQ(masked[1], "T :2:=:=:Err:75 (Path/File access error: " + path +
                           " got shorter while it was sent (Line: 1490))  Source:Cls_FTP Sub:FTPUploadFile Zone: 2");
}

TEST_F(UploadTest, ALocalFileThatGrowsWhileSentIsSentAsItWasAtTheStart) {
  Connect();
  std::string local = LocalFile(200000);
  const std::string path = local;
  ftp.SetFileTransferProgressListener([&](std::int32_t current, std::int32_t) {
    // The temporary stream closes at the end of this statement, so the added bytes are on disk
    // before the upload reads on. They are not sent, because the size taken at the start limits
    // the upload to 200000.
    if (current == 24576) std::ofstream(path, std::ios::app | std::ios::binary) << std::string(50000, 'x');
  });
  std::string remote = "export.csv";
  std::int32_t size = 0;
  EXPECT_TRUE(ftp.FTPUploadFile(2, local, remote, size));
  EXPECT_EQ(size, 200000);
  EXPECT_EQ(fake->remoteFiles["export.csv"], PatternBytes(200000));
  EXPECT_TRUE(Lines().empty());
}

TEST_F(UploadTest, AsciiTypeChangesOnlyTheFlags) {
  Connect();
  ftp.SetTransferASCII();
  std::string local = LocalFile(1000);
  std::string remote = "r";
  std::int32_t size = 0;
  ASSERT_TRUE(ftp.FTPUploadFile(2, local, remote, size));
  // The single entry shows that the type is passed once, when the remote file is opened, and not
  // with each of the four chunks.
  EXPECT_EQ(fake->flagsSeen, std::vector<std::uint32_t>{1});
  EXPECT_EQ(size, 1000);
}

TEST_F(UploadTest, SimplePutReportsItsFailure) {
  Connect();
  EXPECT_TRUE(ftp.SimpleFTPPutFile(2, LocalFile(5), "five"));
  EXPECT_EQ(fake->remoteFiles["five"], PatternBytes(5));
  EXPECT_TRUE(Lines().empty());
  // The fake supplies code 2 whatever the path is, so this checks how the failure is reported, not
  // how a missing file is detected.
  fake->failing["PutFile"] = 2;
  EXPECT_FALSE(ftp.SimpleFTPPutFile(2, "/no/such", "five"));
  const auto masked = Masked();
  ASSERT_EQ(masked.size(), 3u);
  EXPECT_EQ(masked[1], "T :2:=:=:Err: FTP: FTPPutFile (SimpleFtpPutFile Err: 2 Message: The system "
                       "cannot find the file specified.)");
}
