// Explicit TLS against a real server that requires it (pyftpdlib's TLS handler: it refuses
// a login before AUTH TLS, so a login that works went inside TLS), explicit and implicit TLS
// against vsftpd, with an authority and certificates made for the run.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>

#include "diagnostics/module_state.h"
#include "ftp_client/cftp.h"
#include "ftp_client/ftp/ftp_backend.h"
#include "ftp_client/layer/internet_error_codes.h"
#include "support/diagnostics_fixture.h"
#include "support/ftp_test_server.h"
#include "support/scripted_ftp_server.h"
#include "support/test_certificates.h"
#include "support/vsftpd_server.h"

using namespace ftp_client;
using namespace ftp_client::layer;
using namespace ftp_client::parse;
using namespace ftp_client::ftp;

using namespace Lib_Tools_Data_Upload;
using namespace diagnostics;
using test_support::FtpTestServer;
using test_support::MaskTimes;
using test_support::PatternBytes;
using test_support::ReadWholeFile;
using test_support::TestAuthority;
using test_support::WriteWholeFile;
namespace fs = std::filesystem;

// Each TEST_P below runs twice, with the parameter true for passive and false for active data
// connections. The authority and both servers are shared by the whole suite, while googletest
// builds a new fixture, and so a new client and local folder, for every single test.
class TlsServerTest : public test_support::DiagnosticsTest, public ::testing::WithParamInterface<bool> {
 protected:
  static void SetUpTestSuite() {
    authority = std::make_unique<TestAuthority>();
    const auto right = authority->Issue("localhost", {"DNS:localhost", "IP:127.0.0.1"});
    FtpTestServer::Options options;
    options.tlsCertificate = right.certificate;
    options.tlsKey = right.key;
    server = std::make_unique<FtpTestServer>(options);
    // Signed by the same authority as the first certificate, so the chain holds and only the host
    // name can be the reason for refusal.
    const auto wrong = authority->Issue("other.example", {"DNS:other.example"});
    options.tlsCertificate = wrong.certificate;
    options.tlsKey = wrong.key;
    otherServer = std::make_unique<FtpTestServer>(options);
  }
  // The servers go before the authority, whose certificate and key files they were started with.
  static void TearDownTestSuite() {
    server.reset();
    otherServer.reset();
    authority.reset();
  }

  void SetUp() override {
    // The base set-up runs first, so that the values set below it stand.
    DiagnosticsTest::SetUp();
    NoZoneMax = 8;
    // Only passive mode is asked for explicitly; the other run relies on active being the mode a
    // new client starts in.
    if (GetParam()) ftp.SetModePassive();
    ftp.SetTransferBinary();
  }
  void TearDown() override {
    // TearDown also runs after a failed ASSERT has left the test body early, so the connection is
    // closed on that path too.
    ftp.CloseConnection();
    DiagnosticsTest::TearDown();
  }
  bool Connect(const FtpTestServer& to, const std::string& trusted) {
    // Security has to be set before OpenConnection, which negotiates TLS and logs in within the
    // one call.
    ftp.SetSecurity({true, trusted});
    return ftp.OpenConnection(2, to.Address(), "user", "secret");
  }

  static std::unique_ptr<TestAuthority> authority;
  static std::unique_ptr<FtpTestServer> server;
  static std::unique_ptr<FtpTestServer> otherServer;
  cFTP ftp{MakeFtpInternetCalls()};
  test_support::TempDir local;
};

std::unique_ptr<TestAuthority> TlsServerTest::authority;
std::unique_ptr<FtpTestServer> TlsServerTest::server;
std::unique_ptr<FtpTestServer> TlsServerTest::otherServer;

// The lambda turns the parameter into the end of the test's name, so a failure reads
// Modes/TlsServerTest.<test>/Passive or /Active instead of /0 or /1.
INSTANTIATE_TEST_SUITE_P(Modes, TlsServerTest, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "Passive" : "Active"; });

TEST_P(TlsServerTest, UploadsAndDownloadsByteForByteInsideTls) {
  ASSERT_TRUE(Connect(*server, authority->Certificate())) << ftp.GetLastErrorMessage();
  const auto masked = MaskTimes(Lines());
  // An ASSERT, because the next lines index the first entry.
  ASSERT_EQ(masked.size(), 1u);
  // rfind with position 0 can match only at the start, so this is a prefix test; it leaves the
  // minor TLS version open, so TLSv1.2 and TLSv1.3 both pass.
  EXPECT_EQ(masked[0].rfind("T :2:=:=:FTP: TLS: TLSv1.", 0), 0u) << masked[0];
  // The password given to OpenConnection must not reach the log.
  EXPECT_EQ(masked[0].find("secret"), std::string::npos);

  // Both modes upload to the same server, so the mode is part of the name: the passive run checks
  // tls-passive.bin and cannot be satisfied by a file the active run left.
  const std::string name = std::string("tls-") + (GetParam() ? "passive" : "active") + ".bin";
  std::string path = (local.path() / name).string();
  WriteWholeFile(path, PatternBytes(100000));
  std::string remote = name;
  std::int32_t size = 0;
  ASSERT_TRUE(ftp.FTPUploadFile(2, path, remote, size)) << ftp.GetLastErrorMessage();
  // Comparing inside EXPECT_TRUE keeps a mismatch from printing both 100000-byte contents.
  EXPECT_TRUE(ReadWholeFile(server->Root() / name) == PatternBytes(100000));

  const auto list = ftp.GetDirectoryListing(name);
  ASSERT_TRUE(list) << ftp.GetLastErrorMessage();
  EXPECT_EQ(list->Item(1)->FileSize, 100000);
  std::string back = (local.path() / "back.bin").string();
  ASSERT_TRUE(ftp.FTPDownloadFile(2, back, remote)) << ftp.GetLastErrorMessage();
  EXPECT_TRUE(ReadWholeFile(back) == PatternBytes(100000));
  // Compared as an optional, so a size that could not be found fails just as a wrong one does.
  EXPECT_EQ(ftp.RemoteFileSize(name), std::optional<std::int64_t>(100000));
  EXPECT_FALSE(FTPErrorFlag);
}

// Each case breaks one thing: the authority is not given, the name does not match, or the trust
// file does not exist. The same client serves all three, with Connect replacing its security
// settings each time.
TEST_P(TlsServerTest, CertificatesThatMustNotBeTrusted) {
  struct Case {
    const FtpTestServer* to;
    std::string trusted;
    std::uint32_t code;
  } cases[] = {
      {server.get(), "", kErrorCertificateUntrusted},                          // the system's roots
      {otherServer.get(), authority->Certificate(), kErrorCertificateNameInvalid},  // another host's
      {server.get(), (local.path() / "missing.pem").string(), kErrorTrustedCertificatesUnreadable},
  };
  for (const auto& c : cases) {
    // Without this, entries of the previous case would upset the count of three and the index
    // below.
    ListeLog.Clear();
    EXPECT_FALSE(Connect(*c.to, c.trusted));
    // The code is pinned, but the wording after "Message: " is left free.
    EXPECT_EQ(ftp.GetLastErrorMessage().rfind("InternetConnect Err: " + std::to_string(c.code) + " Message: ", 0), 0u)
        << ftp.GetLastErrorMessage();
    const auto masked = MaskTimes(Lines());
    ASSERT_EQ(masked.size(), 3u);
    EXPECT_EQ(masked[1].rfind("T :2:=:=:Err: FTP: InternetConnect (InternetConnect Err: " + std::to_string(c.code), 0),
              0u);
  }
}

TEST(TlsRefused, AServerWithoutTlsGetsNoLogin) {
  ResetModuleState();
  NoZoneMax = 8;
  // The script greets, takes one command, whatever it is, and refuses it. It then holds the
  // connection for up to ten seconds, so that ending it is left to the client.
  test_support::ScriptedFtpServer server([](test_support::ScriptedConnection& c) {
    c.Reply("220 plain server");
    c.Next();
    c.Reply("500 AUTH not understood.");
    c.WaitForClientToLeave(std::chrono::seconds(10));
  });
  cFTP ftp{MakeFtpInternetCalls()};
  // The empty trust setting plays no part here, as the refusal comes before any certificate is
  // exchanged.
  ftp.SetSecurity({true, ""});
  EXPECT_FALSE(ftp.OpenConnection(2, server.Address(), "user", "secret"));
  EXPECT_EQ(ftp.GetLastErrorMessage(),
            "InternetConnect Err: 12903 Message: The server refused AUTH TLS: it offers no encryption.");
  const auto commands = server.Commands();
  ASSERT_FALSE(commands.empty());
  EXPECT_EQ(commands[0], "AUTH TLS");
  for (const auto& command : commands) {
    // After the refusal the client must give up, not fall back to an unencrypted login that would
    // send the name and password in the clear.
    EXPECT_TRUE(command.rfind("USER", 0) != 0 && command.rfind("PASS", 0) != 0) << command;
  }
  ResetModuleState();
}

// Many servers (vsftpd by default) refuse a data connection that does not resume the control
// connection's TLS session: uploads, downloads and listings in both modes, with TLS explicit
// and implicit (vsftpd's implicit_ssl: TLS from the first byte), show that ours do, also after
// a listing dropped part-way. vsftpd also sends a download's final reply only once the client
// has ended its side of the data connection's TLS.
TEST(TlsSessionReuse, DataConnectionsResumeTheControlSession) {
  if (!test_support::VsftpdTlsServer::Available()) GTEST_SKIP() << "needs root and vsftpd";
  ResetModuleState();
  NoZoneMax = 8;
  TestAuthority authority;
  test_support::TempDir local;
  const std::string path = (local.path() / "reused.bin").string();
  WriteWholeFile(path, PatternBytes(300000));
  for (const bool implicit : {false, true}) {
    test_support::VsftpdTlsServer server(authority.Issue("localhost", {"DNS:localhost", "IP:127.0.0.1"}), implicit);
    // A file anonymous logins may read: not one of their own uploads.
    WriteWholeFile(server.Writable() / "served.bin", PatternBytes(300000));
    std::filesystem::permissions(server.Writable() / "served.bin", std::filesystem::perms::others_read,
                                 std::filesystem::perm_options::add);
    for (const bool passive : {true, false}) {
      cFTP ftp{MakeFtpInternetCalls()};
      if (passive) ftp.SetModePassive();
      ftp.SetTransferBinary();
      ftp.SetSecurity({true, authority.Certificate(), implicit});
      ASSERT_TRUE(ftp.OpenConnection(2, server.Address(), "anonymous", "")) << ftp.GetLastErrorMessage();
      ASSERT_EQ(ftp.SetFTPDirectory(2, "pub"), std::optional<bool>(true));
      std::string source = path;
      std::string remote = std::string(implicit ? "implicit-" : "explicit-") + (passive ? "passive" : "active");
      std::int32_t size = 0;
      EXPECT_TRUE(ftp.FTPUploadFile(2, source, remote, size)) << ftp.GetLastErrorMessage();
      EXPECT_TRUE(ReadWholeFile(server.Writable() / remote) == PatternBytes(300000)) << remote;
      const std::string back = (local.path() / ("back-" + remote)).string();
      EXPECT_TRUE(ftp.SimpleFTPGetFile(2, back, "served.bin")) << ftp.GetLastErrorMessage();
      EXPECT_TRUE(ReadWholeFile(back) == PatternBytes(300000)) << remote;
      // A size query reads its listing only as far as the name it asks for.
      EXPECT_EQ(ftp.GetFTPFileSize(2, "served.bin"), 300000) << ftp.GetLastErrorMessage();
      std::string chunked = (local.path() / ("chunked-" + remote)).string();
      std::string served = "served.bin";
      EXPECT_TRUE(ftp.FTPDownloadFile(2, chunked, served)) << ftp.GetLastErrorMessage();
      EXPECT_TRUE(ReadWholeFile(chunked) == PatternBytes(300000)) << remote;
      ftp.CloseConnection();
    }
  }
  ResetModuleState();
}

// Each way of starting TLS against a vsftpd that expects the other: implicit TLS against a
// server that greets in clear fails its handshake at once; explicit TLS against one that
// waits for a handshake gets no greeting, and says what the server may expect.
TEST(TlsStart, AVsftpdThatStartsTlsTheOtherWayIsToldApart) {
  if (!test_support::VsftpdTlsServer::Available()) GTEST_SKIP() << "needs root and vsftpd";
  ResetModuleState();
  NoZoneMax = 8;
  constexpr InternetTimeouts kTimeouts{std::chrono::milliseconds(2000), std::chrono::milliseconds(1000),
                                       std::chrono::milliseconds(2000)};
  TestAuthority authority;
  for (const bool implicit : {true, false}) {
    test_support::VsftpdTlsServer server(authority.Issue("localhost", {"DNS:localhost", "IP:127.0.0.1"}), !implicit);
    cFTP ftp{MakeFtpInternetCalls(kTimeouts)};
    ftp.SetSecurity({true, authority.Certificate(), implicit});
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(ftp.OpenConnection(2, server.Address(), "anonymous", ""));
    const auto took = std::chrono::steady_clock::now() - start;
    if (implicit) {
      EXPECT_EQ(ftp.GetLastErrorMessage(), "InternetConnect Err: 12905 Message: The TLS handshake with the server failed.");
      EXPECT_LT(took, kTimeouts.reply / 2);
    } else {
      EXPECT_EQ(ftp.GetLastErrorMessage(),
                "InternetConnect Err: 12002 Message: The operation timed out (the server sent no greeting: it may "
                "expect implicit TLS, [T=3])");
    }
    EXPECT_TRUE(std::filesystem::is_empty(server.Writable()));
  }
  ResetModuleState();
}
