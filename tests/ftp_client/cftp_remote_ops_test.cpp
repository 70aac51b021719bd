/*
 * Folder and file commands are sent through a fake layer, and their results, trace lines and
 * effect on the error flag are compared. The fake is told which calls fail and what the server
 * answered; the client turns that into a return value and a message. The last test uses the
 * platform's own layer instead, because the fake accepts a missing connection.
 */
#include <gtest/gtest.h>

#include "diagnostics/module_state.h"
#include "support/ftp_client_fixture.h"
#include "support/platform_backend.h"

using namespace ftp_client;
using namespace ftp_client::layer;
using namespace ftp_client::parse;

using namespace Lib_Tools_Data_Upload;
using namespace diagnostics;
using test_support::FakeFtpTest;

class RemoteOpsTest : public FakeFtpTest {};

TEST_F(RemoteOpsTest, FailureMessagesZonesAndResults) {
  Connect();
  fake->response = "550 Nope.";
  for (const char* call : {"RenameFile", "CreateFolder", "RemoveFolder", "DeleteRemoteFile",
                           "GetCurrentFolder", "SetCurrentFolder"}) {
    // With this code the messages quote the fake's response text instead of the code itself.
    fake->failing[call] = 12003;
  }
  // The lambdas bring different results down to one bool, where false means failure.
  // GetFTPDirectory fails with an empty text. For SetFTPDirectory, value_or(true) makes a missing
  // result fail the check, so only a real false passes.
  struct Case {
    std::function<bool()> operation;
    const char* message;
  } cases[] = {
      {[&] { return ftp.RenameFTPFile(3, "a", "b"); }, "T :3:=:=:Err: FTP: RenameFTPFile (550 Nope.)"},
      {[&] { return ftp.CreateFTPDirectory(3, "d"); }, "T :3:=:=:Err: FTP: CreateFTPDirectory (550 Nope.)"},
      {[&] { return ftp.RemoveFTPDirectory(3, "d"); }, "T :3:=:=:Err: FTP: RemoveFTPDirectory (550 Nope.)"},
      {[&] { return ftp.DeleteFTPFile(3, "f x"); }, "T :3:=:=:Err: FTP: DeleteFTPFile 'f x' (550 Nope.)"},
      {[&] { return !ftp.GetFTPDirectory().empty(); },
       "T : :=:=:Err: FTP: FtpGetCurrentDirectory (550 Nope.)"},
      {[&] { return ftp.SetFTPDirectory(3, " .. ").value_or(true); },
       "T :3:=:=:Err: FTP: FtpSetCurrentDirectory ' .. ' (550 Nope.)"},
  };
  for (const auto& c : cases) {
    // The log and the flag are shared and would keep the previous case's report, so both are reset
    // for every case.
    ListeLog.Clear();
    FTPErrorFlag = false;
    EXPECT_FALSE(c.operation());
    const auto masked = Masked();
    ASSERT_EQ(masked.size(), 3u) << c.message;
    EXPECT_EQ(masked[1], c.message);
    EXPECT_TRUE(FTPErrorFlag) << c.message;
  }
}

TEST_F(RemoteOpsTest, SuccessLines) {
  Connect();
  EXPECT_TRUE(ftp.RenameFTPFile(3, "a", "b"));
  EXPECT_TRUE(ftp.CreateFTPDirectory(3, "d"));
  EXPECT_TRUE(ftp.RemoveFTPDirectory(3, "d"));
  EXPECT_TRUE(Lines().empty());
  EXPECT_TRUE(ftp.DeleteFTPFile(3, "f"));
  EXPECT_EQ(ftp.SetFTPDirectory(3, "/out "), std::optional<bool>(true));
  // The explicit length of 6 keeps the two trailing zero bytes, which must not appear in the
  // returned name.
  fake->currentDirectory = std::string("/out\0\0", 6);
  EXPECT_EQ(ftp.GetFTPDirectory(), "/out");
  // Rename, create and remove leave no line on success. Delete writes a blank zone although 3 was
  // passed, while the folder change shows the 3.
  const std::vector<std::string> expected = {"T : :=:=:FTP: DeleteFTPFile Ok: 'f'",
                                             "T :3:=:=:FTP: FtpSetCurrentDirectory Ok: '/out '"};
  EXPECT_EQ(Masked(), expected);
  EXPECT_EQ(fake->calls.back(), "GetCurrentFolder");
  EXPECT_EQ(fake->Count("SetCurrentFolder /out "), 1);  // sent with its blank
  EXPECT_FALSE(FTPErrorFlag);
}

TEST_F(RemoteOpsTest, SetDirectoryBlankAndParentRules) {
  Connect();
  // A blank name gives no result at all, neither true nor false, and nothing is sent.
  EXPECT_EQ(ftp.SetFTPDirectory(3, ""), std::nullopt);
  EXPECT_EQ(ftp.SetFTPDirectory(3, "   "), std::nullopt);
  EXPECT_TRUE(fake->calls.empty());
  fake->failing["SetCurrentFolder"] = 12003;
  fake->response = "550 No parent.";
  // A refused ".." is silent: no trace and no flag, though the last error message is kept. This
  // holds for the bare "..", as " .. " with blanks is reported like other failures.
  EXPECT_EQ(ftp.SetFTPDirectory(3, ".."), std::optional<bool>(false));
  EXPECT_TRUE(Lines().empty());
  EXPECT_FALSE(FTPErrorFlag);
  EXPECT_EQ(ftp.GetLastErrorMessage(), "550 No parent.");
}

TEST_F(RemoteOpsTest, WithoutAConnectionEveryOperationFailsItsOrdinaryWay) {
  // The fake refuses nothing; a real layer refuses the null handle with code 6.
  auto real = test_support::MakePlatformInternetCalls();
  // Connect is not called, so the operations run with a null handle.
  cFTP closed(real);
  EXPECT_FALSE(closed.CreateFTPDirectory(1, "d"));
  EXPECT_EQ(closed.GetLastErrorMessage(), "CreateFTPDirectory Err: 6 Message: The handle is invalid.");
  EXPECT_EQ(closed.SetFTPDirectory(1, "x"), std::optional<bool>(false));
  EXPECT_TRUE(FTPErrorFlag);
}
