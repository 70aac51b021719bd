/*
 * Checks how a client object behaves around opening and closing a connection: which defaults and
 * flags reach the layer, what is traced, and which error text is kept. Each test prepares the fake
 * layer, drives `ftp`, then reads the recorded calls, the flags or the trace lines. An entry in
 * `fake->failing` makes the named call fail with the given code, so it has to be set before the
 * client method that should meet it.
 */
#include <gtest/gtest.h>

#include "diagnostics/module_state.h"
#include "support/ftp_client_fixture.h"

using namespace ftp_client;
using namespace ftp_client::layer;
using namespace ftp_client::parse;

using namespace Lib_Tools_Data_Upload;
using namespace diagnostics;
using test_support::FakeFtpTest;

class SessionTest : public FakeFtpTest {};

TEST_F(SessionTest, NewObjectIsClosedAsciiAndActive) {
  EXPECT_FALSE(ftp.IsOpenConnection());
  EXPECT_EQ(ftp.GetLastErrorMessage(), "");
  ASSERT_TRUE(ftp.OpenConnection(1, "srv", "u", "p"));
  // Index 2 means two layer calls come before Connect, so a new call placed ahead of it would
  // shift this expectation.
  EXPECT_EQ(fake->calls[2], "Connect srv 0 u 0");  // active, port 0 (the default)
  ftp.SetTransferBinary();
  fake->remoteFiles["f"] = "x";
  fake->listing = {test_support::ListedEntry("f", 1)};
  std::string local = "/nonexistent/dir/f";
  std::string remote = "f";
  ftp.FTPDownloadFile(1, local, remote);
  ftp.SetTransferASCII();
  ftp.SimpleFTPGetFile(1, "/nonexistent/dir/g", "f");
  // Neither local folder exists, yet both requests still reach the layer with their flags. The
  // chunked download passes the bare transfer type, while the one-call get adds kFlagReload.
  EXPECT_EQ(fake->flagsSeen, (std::vector<std::uint32_t>{kTransferTypeBinary, kFlagReload | kTransferTypeAscii}));
}

TEST_F(SessionTest, ModeIsTakenWhenConnecting) {
  ASSERT_TRUE(ftp.OpenConnection(1, "srv", "u", "p"));
  // Changing the mode on an open connection has no effect on it; the next Connect picks it up, so
  // one call carries 0 and one carries kFlagPassive.
  ftp.SetModePassive();
  ftp.CloseConnection();
  ASSERT_TRUE(ftp.OpenConnection(1, "srv", "u", "p"));
  EXPECT_EQ(fake->Count("Connect srv 0 u " + std::to_string(kFlagPassive)), 1);
  EXPECT_EQ(fake->Count("Connect srv 0 u 0"), 1);
}

TEST_F(SessionTest, RefusedNetworkCheckSetsTheFlagAndSaysNothing) {
  fake->network = false;
  EXPECT_FALSE(ftp.OpenConnection(1, "srv", "u", "p"));
  EXPECT_TRUE(FTPErrorFlag);
  EXPECT_TRUE(Lines().empty());
  EXPECT_EQ(ftp.GetLastErrorMessage(), "");
  EXPECT_EQ(fake->Count("OpenRoot"), 0);
}

TEST_F(SessionTest, RefusedRootHandleGivesTwoMessages) {
  fake->failing["OpenRoot"] = 12004;
  EXPECT_FALSE(ftp.OpenConnection(3, "srv", "u", "p"));
  const auto masked = Masked();
  ASSERT_EQ(masked.size(), 6u);
  // Each message is framed by a line above and below, so two messages give six lines with the
  // texts at 1 and 4. The connect is still attempted after the root handle was refused, and its
  // error 6 replaces 12004 as the last message.
  EXPECT_EQ(masked[1],
            "T :3:=:=:Err: FTP: InternetOpen (InternetOpen Err: 12004 Message: An internal error occurred.)");
  EXPECT_EQ(masked[4],
            "T :3:=:=:Err: FTP: InternetConnect (InternetConnect Err: 6 Message: The handle is invalid.)");
  EXPECT_EQ(ftp.GetLastErrorMessage(), "InternetConnect Err: 6 Message: The handle is invalid.");
  EXPECT_FALSE(ftp.IsOpenConnection());
}

TEST_F(SessionTest, ErrorOutQuotesTheServerForExtendedErrorsAndNothingForUnknownCodes) {
  fake->failing["Connect"] = 12003;
  fake->response = "530 Login\r\nincorrect.";
  EXPECT_FALSE(ftp.OpenConnection(1, "srv", "u", "p"));
  // Code 12003 selects the server's reply as the text. CR and LF each become one space, hence the
  // two spaces after "Login".
  EXPECT_EQ(ftp.GetLastErrorMessage(), "530 Login  incorrect.");
  fake->failing["Connect"] = 99999;
  EXPECT_FALSE(ftp.OpenConnection(1, "srv", "u", "p"));
  EXPECT_EQ(ftp.GetLastErrorMessage(), "InternetConnect Err: 99999 Message: ");
}

TEST_F(SessionTest, PasswordNeverReachesTheTrace) {
  fake->failing["Connect"] = 12003;
  fake->response = "530 no";
  ftp.OpenConnection(1, "srv", "u", "s3cr3t-pw");
  for (const auto& line : Lines()) EXPECT_EQ(line.find("s3cr3t-pw"), std::string::npos) << line;
}

TEST_F(SessionTest, ReconnectingClosesTheOldConnectionFirst) {
  ASSERT_TRUE(ftp.OpenConnection(1, "srv", "u", "p"));
  fake->calls.clear();
  ASSERT_TRUE(ftp.OpenConnection(1, "srv", "u", "p"));
  // Handle 2 belongs to the first connection; it must be released before anything of the second is
  // requested.
  EXPECT_EQ(fake->calls.front(), "CloseHandle 2");
  EXPECT_TRUE(ftp.IsOpenConnection());
}

TEST_F(SessionTest, ClosingTwiceOrNeverOpenedWritesNothing) {
  ftp.CloseConnection();
  ftp.CloseConnection();
  EXPECT_TRUE(Lines().empty());
  EXPECT_FALSE(ftp.IsOpenConnection());
}

TEST_F(SessionTest, DirectoryIsCreatedOnceAndKept) {
  const auto first = ftp.Directory();
  ASSERT_TRUE(first);
  EXPECT_EQ(first->Count(), 0);
  EXPECT_EQ(ftp.Directory(), first);
}
