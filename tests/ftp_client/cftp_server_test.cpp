// cFTP against a real FTP server on loopback, in passive and in active mode.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "diagnostics/module_state.h"
#include "ftp_client/cftp.h"
#include "ftp_client/ftp/ftp_backend.h"
#include "ftp_client/layer/internet_error_codes.h"
#include "ftp_client/net/sockets.h"
#include "ftp_client/sftp/sftp_backend.h"
#include "support/ftp_test_server.h"
#include "support/real_server_fixture.h"

using namespace ftp_client;
using namespace ftp_client::layer;
using namespace ftp_client::parse;

using namespace Lib_Tools_Data_Upload;
using namespace diagnostics;
using test_support::FtpTestServer;
using test_support::MaskTimes;
using test_support::PatternBytes;
using test_support::ReadWholeFile;
using test_support::WriteWholeFile;
namespace fs = std::filesystem;

namespace {

// Searching backwards from position 0 can match only at the start, so the rest of the text is
// never scanned.
bool StartsWith(const std::string& text, const std::string& start) { return text.rfind(start, 0) == 0; }

// A port that nobody listens on: a free one, taken and let go.
std::uint16_t RefusingPort() { return FtpTestServer().Port(); }

}  // namespace

// Each test runs twice, with the parameter true for passive and false for active mode. Both runs
// share one server, so a test must not count on the server being untouched.
class RealServerTest : public test_support::RealServerFixture, public ::testing::WithParamInterface<bool> {
 protected:
  // Starting the server once for the suite, not once per test, means the static pointer is set
  // before the first SetUp hands it on, and it is released after the last test.
  static void SetUpTestSuite() { server = std::make_unique<FtpTestServer>(); }
  static void TearDownTestSuite() { server.reset(); }

  void SetUp() override { UseServer(*server, GetParam()); }
  // Builds a trace line as Masked() returns it, with "T" in place of the time: zone 2 gives "T
  // :2:=:=:" and a negative zone gives "T : :=:=:", each followed by the text.
  std::string Framed(std::int16_t zone, const std::string& text) const {
    const std::string prefix = "T :" + (zone < 0 ? std::string(" ") : std::to_string(zone)) + ":=:=:";
    return prefix + text;
  }

  static std::unique_ptr<FtpTestServer> server;
};

std::unique_ptr<FtpTestServer> RealServerTest::server;

INSTANTIATE_TEST_SUITE_P(Modes, RealServerTest, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "Passive" : "Active"; });

TEST_P(RealServerTest, ConnectsEntersFoldersAndCloses) {
  ASSERT_TRUE(Connect());
  EXPECT_TRUE(ftp.IsOpenConnection());
  EXPECT_EQ(ftp.GetFTPDirectory(), "/");
  // The result can also be empty, so comparing with an optional holding true rejects both a
  // failure and no answer.
  EXPECT_EQ(ftp.SetFTPDirectory(2, folder), std::optional<bool>(true));
  EXPECT_EQ(ftp.GetFTPDirectory(), "/" + folder);
  EXPECT_EQ(ftp.SetFTPDirectory(2, ".."), std::optional<bool>(true));
  EXPECT_EQ(ftp.GetFTPDirectory(), "/");
  // Successful folder changes are traced as single lines without a frame, and nothing else done so
  // far adds a line.
  const std::vector<std::string> expected = {
      Framed(2, "FTP: FtpSetCurrentDirectory Ok: '" + folder + "'"),
      Framed(2, "FTP: FtpSetCurrentDirectory Ok: '..'")};
  EXPECT_EQ(Masked(), expected);
  EXPECT_FALSE(FTPErrorFlag);
  ftp.CloseConnection();
  EXPECT_FALSE(ftp.IsOpenConnection());
}

TEST_P(RealServerTest, WrongPasswordQuotesTheServer) {
  EXPECT_FALSE(Connect("user", "wrong"));
  EXPECT_FALSE(ftp.IsOpenConnection());
  EXPECT_TRUE(FTPErrorFlag);
  // Where the server gave a reply, the message is that reply alone, without the "Err: ...
  // Message:" wording used for failures found on this side.
  EXPECT_EQ(ftp.GetLastErrorMessage(), "530 Authentication failed.");
  const auto masked = Masked();
  ASSERT_EQ(masked.size(), 3u);
  EXPECT_EQ(masked[1], Framed(2, "Err: FTP: InternetConnect (530 Authentication failed.)"));
}

TEST_P(RealServerTest, MissingFolderIsAFramedFailure) {
  ASSERT_TRUE(Connect());
  EXPECT_EQ(ftp.SetFTPDirectory(2, "no such folder"), std::optional<bool>(false));
  EXPECT_TRUE(FTPErrorFlag);
  const auto masked = Masked();
  ASSERT_EQ(masked.size(), 3u);
  // Only the start is compared, up to the reply code 550, because the words after it are the
  // server's own.
  EXPECT_TRUE(StartsWith(masked[1], Framed(2, "Err: FTP: FtpSetCurrentDirectory 'no such folder' (550 ")))
      << masked[1];
  EXPECT_EQ(ftp.GetLastErrorMessage().rfind("550 ", 0), 0u);
}

TEST_P(RealServerTest, FolderAndFileOperationsChangeTheServer) {
  ASSERT_TRUE(Connect());
  // The names that follow are relative to this folder. Results are checked on the server's disk
  // through Remote, not by asking cFTP again.
  ASSERT_EQ(ftp.SetFTPDirectory(2, folder), std::optional<bool>(true));
  EXPECT_TRUE(ftp.CreateFTPDirectory(2, "made"));
  EXPECT_TRUE(fs::is_directory(Remote("made")));
  EXPECT_TRUE(ftp.RemoveFTPDirectory(2, "made"));
  EXPECT_FALSE(fs::exists(Remote("made")));
  WriteWholeFile(Remote("old.txt"), "abc");
  EXPECT_TRUE(ftp.RenameFTPFile(2, "old.txt", "new name.txt"));
  EXPECT_EQ(ReadWholeFile(Remote("new name.txt")), "abc");
  EXPECT_TRUE(ftp.DeleteFTPFile(3, "new name.txt"));
  EXPECT_FALSE(fs::exists(Remote("new name.txt")));
  EXPECT_FALSE(FTPErrorFlag);
  // Dropping the earlier lines leaves just the two failures below: 2 frames of 3 lines make 6,
  // with the messages at 1 and 4.
  ListeLog.Clear();
  EXPECT_FALSE(ftp.DeleteFTPFile(3, "new name.txt"));
  EXPECT_FALSE(ftp.RemoveFTPDirectory(3, "made"));
  const auto masked = Masked();
  ASSERT_EQ(masked.size(), 6u);
  EXPECT_TRUE(StartsWith(masked[1], Framed(3, "Err: FTP: DeleteFTPFile 'new name.txt' (550 "))) << masked[1];
  EXPECT_TRUE(StartsWith(masked[4], Framed(3, "Err: FTP: RemoveFTPDirectory (550 "))) << masked[4];
}

TEST_P(RealServerTest, UploadsArriveByteForByte) {
  ASSERT_TRUE(Connect());
  ASSERT_EQ(ftp.SetFTPDirectory(2, folder), std::optional<bool>(true));
  ListeLog.Clear();
  // The sizes cover an empty file, a short one, exactly 24 KiB, one byte more and twice 24 KiB.
  // Every round uses the same remote name, so each upload also has to replace the previous
  // content.
  for (const std::size_t size : {0u, 1000u, 24576u, 24577u, 49152u}) {
    const std::string bytes = PatternBytes(size);
    std::string path = (local.path() / "export.csv").string();
    WriteWholeFile(path, bytes);
    std::string remote = "export.csv";
    // Starting from -1 makes the 0 reported for the empty file a value that the call really set.
    std::int32_t fileSize = -1;
    ASSERT_TRUE(ftp.FTPUploadFile(2, path, remote, fileSize)) << size << " " << ftp.GetLastErrorMessage();
    EXPECT_EQ(fileSize, static_cast<std::int32_t>(size));
    EXPECT_EQ(ReadWholeFile(Remote("export.csv")), bytes) << size;
  }
  // Sends the file left by the last round, hence the 49152 bytes expected next.
  ASSERT_TRUE(ftp.SimpleFTPPutFile(2, (local.path() / "export.csv").string(), "simple.csv"));
  EXPECT_EQ(ReadWholeFile(Remote("simple.csv")), PatternBytes(49152));
  EXPECT_TRUE(Lines().empty());
}

TEST_P(RealServerTest, ReadOnlyUserCannotOpenARemoteFile) {
  ASSERT_TRUE(Connect("reader"));
  ASSERT_EQ(ftp.SetFTPDirectory(2, folder), std::optional<bool>(true));
  ListeLog.Clear();
  std::string path = (local.path() / "x.csv").string();
  WriteWholeFile(path, "data");
  std::string remote = "x.csv";
  std::int32_t size = -1;
  EXPECT_FALSE(ftp.FTPUploadFile(2, path, remote, size));
  // When the remote file cannot be opened, the size variable keeps its earlier value, so callers
  // should read it only after success.
  EXPECT_EQ(size, -1);
  const auto masked = Masked();
  ASSERT_EQ(masked.size(), 3u);
  EXPECT_TRUE(StartsWith(masked[1], Framed(2, "Err: FTP: FtpOpenFile:PutFile: x.csv'(550 "))) << masked[1];
  EXPECT_FALSE(fs::exists(Remote("x.csv")));
  EXPECT_FALSE(ftp.SimpleFTPPutFile(2, path, "y.csv"));
  // The local file is missing this time, so the last message must change from the server's refusal
  // to the local error.
  EXPECT_FALSE(ftp.SimpleFTPPutFile(2, (local.path() / "missing").string(), "y.csv"));
  EXPECT_EQ(ftp.GetLastErrorMessage(),
            "SimpleFtpPutFile Err: 2 Message: The system cannot find the file specified.");
}

// An IPv6 address with a port of its own, written as a parameter line can carry it, in both
// modes (EPSV and EPRT).
class Ipv6ServerTest : public test_support::RealServerFixture, public ::testing::WithParamInterface<bool> {
 protected:
  static void SetUpTestSuite() {
    FtpTestServer::Options options;
    options.host = "::1";
    server = std::make_unique<FtpTestServer>(options);
  }
  static void TearDownTestSuite() { server.reset(); }
  void SetUp() override { UseServer(*server, GetParam()); }

  static std::unique_ptr<FtpTestServer> server;
};

std::unique_ptr<FtpTestServer> Ipv6ServerTest::server;

INSTANTIATE_TEST_SUITE_P(Modes, Ipv6ServerTest, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "Passive" : "Active"; });

TEST_P(Ipv6ServerTest, AnAddressWithItsPortAfterAHashIsReached) {
  // A colon already separates the groups of an IPv6 address, so the port follows a '#', as in
  // "::1#2121".
  ASSERT_EQ(server->Address(), "::1#" + std::to_string(server->Port()));
  ASSERT_TRUE(Connect()) << ftp.GetLastErrorMessage();
  ASSERT_EQ(ftp.SetFTPDirectory(2, folder), std::optional<bool>(true));
  std::string path = (local.path() / "export.csv").string();
  WriteWholeFile(path, PatternBytes(30000));
  std::string remote = "export.csv";
  std::int32_t size = -1;
  ASSERT_TRUE(ftp.FTPUploadFile(2, path, remote, size)) << ftp.GetLastErrorMessage();
  EXPECT_EQ(ReadWholeFile(Remote("export.csv")), PatternBytes(30000));
}

TEST_P(Ipv6ServerTest, APortGluedOnWithAColonIsRefusedBeforeConnecting) {
  // "::1:<port>" is itself an address (IPv4-compatible ::0.0.x.y), never the server on ::1.
  EXPECT_FALSE(ftp.OpenConnection(2, "::1:" + std::to_string(server->Port()), "user", "secret"));
  EXPECT_EQ(ftp.GetLastErrorMessage().rfind("InternetConnect Err: 12915 Message: ", 0), 0u)
      << ftp.GetLastErrorMessage();
}

TEST(RealServerConnect, UnresolvableHostAndRefusedPort) {
  // No fixture resets the shared trace list and error flag here, so the test does it before
  // starting and again at the end, to leave nothing for the tests that follow.
  ResetModuleState();
  NoZoneMax = 8;
  cFTP ftp{test_support::MakePlatformInternetCalls()};
  // The .invalid domain is reserved and never resolves, so this fails on name look-up wherever it
  // runs.
  EXPECT_FALSE(ftp.OpenConnection(1, "no-such-host.invalid", "u", "p"));
  EXPECT_EQ(ftp.GetLastErrorMessage().rfind("InternetConnect Err: 12007 Message: ", 0), 0u);
  EXPECT_FALSE(ftp.OpenConnection(1, "127.0.0.1:" + std::to_string(RefusingPort()), "u", "p"));
  EXPECT_EQ(ftp.GetLastErrorMessage().rfind("InternetConnect Err: 12029 Message: ", 0), 0u);
  const auto masked = MaskTimes(ListeLog.Snapshot());
  // Two failed connections, each framed in three lines.
  ASSERT_EQ(masked.size(), 6u);
  EXPECT_EQ(masked[1].rfind("T :1:=:=:Err: FTP: InternetConnect (InternetConnect Err: 12007", 0), 0u);
  EXPECT_TRUE(FTPErrorFlag);
  ResetModuleState();
}

TEST(RealServerConnect, ARefusedConnectionNamesTheAddressAndPortItTried) {
  // One port serves all the cases, because the expected texts are built from it before any
  // connection is tried.
  const std::uint16_t port = RefusingPort();
  const std::string p = std::to_string(port);
  // "localhost" may stand for several addresses: each is tried in turn, and each is named.
  std::string everyLocalhost;
  for (const net::Endpoint& address : net::Resolve("localhost", port)) {
    everyLocalhost += (everyLocalhost.empty() ? "" : ", ") + net::EndpointText(address);
  }
  const struct {
    const char* backend;
    std::string server;
    std::string tried;
  } cases[] = {
      {"ftp", "127.0.0.1:" + p, "127.0.0.1:" + p},
      {"ftp", "::1#" + p, "[::1]:" + p},
      {"ftp", "localhost#" + p, everyLocalhost},
      {"sftp", "127.0.0.1:" + p, "127.0.0.1:" + p},
      {"sftp", "::1#" + p, "[::1]:" + p},
  };
  for (const auto& c : cases) {
    ResetModuleState();
    NoZoneMax = 8;
    const bool sftp = std::string(c.backend) == "sftp";
    cFTP ftp{sftp ? sftp::MakeSftpInternetCalls() : ftp::MakeFtpInternetCalls()};
    // The connection is refused before a host key could arrive, so the fingerprint is never
    // compared with one.
    if (sftp) ftp.SetSecurity(SshSettings{"SHA256:" + std::string(43, 'A'), "", ""});
    EXPECT_FALSE(ftp.OpenConnection(1, c.server, "u", "p"));
    // The address is named in its display form, not as typed: "::1#2121" is reported as
    // "[::1]:2121", so that the port stands apart from the address.
    const std::string message =
        "InternetConnect Err: 12029 Message: " + InternetErrorText(kErrorCannotConnect) + " (tried " + c.tried + ")";
    EXPECT_EQ(ftp.GetLastErrorMessage(), message) << c.backend << " " << c.server;
    const auto masked = MaskTimes(ListeLog.Snapshot());
    // However many addresses were tried, the failure is one framed entry. The count holds for
    // every case because ResetModuleState also empties the trace.
    ASSERT_EQ(masked.size(), 3u) << c.backend << " " << c.server;
    EXPECT_EQ(masked[1], "T :1:=:=:Err: FTP: InternetConnect (" + message + ")") << c.backend << " " << c.server;
  }
  ResetModuleState();
}
