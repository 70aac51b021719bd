// The built job with [T=..]: what an attacker on the network path, a TLS module that is not
// ours, or a value of [T=..] the job does not know can make of it; and what stands on the
// server afterwards.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "job_process_fixture.h"
#include "support/ftp_test_server.h"
#include "support/scripted_ftp_server.h"
#include "support/tcp_relay.h"
#include "support/test_certificates.h"

using test_support::ScriptedConnection;
using test_support::ScriptedFtpServer;
using test_support::TestAuthority;

class JobTlsTest : public JobProcessTest {
 protected:
  static void SetUpTestSuite() {
    JobProcessTest::SetUpTestSuite();
    authority = std::make_unique<TestAuthority>();
    secure = TlsServer(false);
  }
  // pyftpdlib with a certificate of the suite's authority for localhost and 127.0.0.1; TLS
  // explicit (AUTH TLS), or with `implicitTls` from the first byte.
  static std::unique_ptr<FtpTestServer> TlsServer(bool implicitTls) {
    FtpTestServer::Options options;
    const auto certificate = authority->Issue("localhost", {"DNS:localhost", "IP:127.0.0.1"});
    options.tlsCertificate = certificate.certificate;
    options.tlsKey = certificate.key;
    options.implicitTls = implicitTls;
    return std::make_unique<FtpTestServer>(options);
  }
  static void TearDownTestSuite() {
    secure.reset();
    authority.reset();
    JobProcessTest::TearDownTestSuite();
  }
  void SetUp() override {
    JobProcessTest::SetUp();
    fs::create_directories(secure->Root() / folder);
  }
  std::string SecureTags(const std::string& server, const std::string& local, const std::string& extra) const {
    return Tags(server, local, "[T=1][K=" + authority->Certificate() + "]" + extra);
  }
  fs::path SecureRemote(const std::string& name) const { return secure->Root() / folder / name; }

  inline static std::unique_ptr<TestAuthority> authority;
  inline static std::unique_ptr<FtpTestServer> secure;
};

// A relay appends the replies of a whole delivery to the server's consent to TLS. They came
// in clear: once believed, the job reported "Delivered" for a file the server refused and
// the real rename destroyed the good copy. Now nothing after AUTH TLS is sent at all.
TEST_F(JobTlsTest, RepliesSlippedInBeforeTheHandshakeNeverDeliverAnything) {
  WriteWholeFile(SecureRemote("export.csv"), "an older good copy");
  const std::string local = LocalFile("export.csv", 30000);
  test_support::TcpRelay relay(secure->Port(), "234",
                               "331 Please specify the password.\r\n230 Login successful.\r\n200 PBSZ=0\r\n"
                               "200 Protection level set to P\r\n250 Okay.\r\n200 Switching to Binary mode.\r\n"
                               "229 Entering Extended Passive Mode (|||1|)\r\n150 Ok to send data.\r\n"
                               "226 Transfer complete.\r\n");
  EXPECT_EQ(Run({SecureTags(relay.Address(), local, "[C=1][A=1][V=1]")}), 1);
  const std::vector<std::string> expected = {
      "T :2:=:=:Err: FTP: InternetConnect (InternetConnect Err: 12905 Message: The TLS handshake with the server "
      "failed.)",
      "T :2:=:=:Upload: Unable to conect to '" + relay.Address() + "'"};
  EXPECT_EQ(Messages(Log()), expected);
  EXPECT_EQ(ReadWholeFile(SecureRemote("export.csv")), "an older good copy");
  EXPECT_EQ(std::distance(fs::directory_iterator(secure->Root() / folder), fs::directory_iterator()), 1);
}

// "yes", "Y" and "true" once meant plain FTP: the password and the file went in clear.
TEST_F(JobTlsTest, AValueOfTTheJobDoesNotKnowIsRefusedBeforeAnyConnection) {
  const std::string local = LocalFile("export.csv", 300);
  for (const std::string value : {"yes", "Y", "true", "4"}) {
    fs::remove_all(programFolder.path() / "logs");
    fs::create_directories(programFolder.path() / "logs");
    ScriptedFtpServer scripted([](ScriptedConnection& c) { c.AnswerUntil("QUIT"); });
    WriteWholeFile(ParameterFile("5"), Tags(scripted.Address(), local, "[T=" + value + "]") + "\r\n");
    EXPECT_EQ(Run({"|5"}), 1) << value;
    EXPECT_FALSE(fs::exists(ParameterFile("5"))) << value;
    EXPECT_TRUE(scripted.Commands().empty()) << value;
    const std::vector<std::string> expected = {"T :2:=:=:Upload: Err: [T=" + value +
                                               "] is not understood: [T=..] takes 0 to 3; nothing was attempted"};
    EXPECT_EQ(Messages(Log()), expected) << value;
  }
}

// A module of another interface, or one that makes no client, is no TLS: the job stops
// before it connects, and never in clear.
TEST_F(JobTlsTest, ATlsModuleThatIsNotOursIsRefused) {
  const std::string local = LocalFile("export.csv", 300);
  for (const char* stub : {ZANTH_STUB_TLS_OTHER_INTERFACE, ZANTH_STUB_TLS_NO_CLIENT}) {
    fs::remove_all(programFolder.path() / "logs");
    fs::create_directories(programFolder.path() / "logs");
    fs::copy_file(stub, programFolder.path() / fs::path(ZANTH_TLS_MODULE).filename(),
                  fs::copy_options::overwrite_existing);
    ScriptedFtpServer scripted([](ScriptedConnection& c) {
      c.Reply("220 plain server");
      c.AnswerUntil("QUIT");
    });
    EXPECT_EQ(Run({"[Z=2][S=" + scripted.Address() + "][U=u][P=p][T=1][F=" + local + "][L=" + logPrefix + "]"}), 1)
        << stub;
    const std::vector<std::string> expected = {
        "T :2:=:=:Err: FTP: InternetConnect (InternetConnect Err: 12906 Message: Encrypted FTP (TLS) is not "
        "available to this program.)",
        "T :2:=:=:Upload: Unable to conect to '" + scripted.Address() + "'"};
    EXPECT_EQ(Messages(Log()), expected) << stub;
    EXPECT_TRUE(scripted.Commands().empty()) << stub;
  }
}

TEST_F(JobTlsTest, AnEncryptedUploadSaysSoAndKeepsItsSecret) {
  const std::string local = LocalFile("export.csv", 30000);
  EXPECT_EQ(Run({SecureTags(secure->Address(), local, "")}), 0);
  EXPECT_TRUE(ReadWholeFile(secure->Root() / folder / "export.csv") == PatternBytes(30000));
  const auto log = Log();
  ASSERT_GE(log.size(), 5u);
  EXPECT_EQ(log[3].rfind("T :2:=:=:FTP: TLS: TLSv1.", 0), 0u) << log[3];
  for (const auto& line : log) EXPECT_EQ(line.find("secret"), std::string::npos) << line;

  // Without the authority to trust, nothing is sent after the handshake fails.
  EXPECT_EQ(Run({Tags(secure->Address(), local, "[T=1]")}), 1);
}

TEST_F(JobTlsTest, AJobWithoutItsTlsModuleNeverFallsBackToClearText) {
  fs::remove(programFolder.path() / fs::path(ZANTH_TLS_MODULE).filename());
  ScriptedFtpServer scripted([](ScriptedConnection& c) {
    c.Reply("220 plain server");
    c.AnswerUntil("QUIT");
  });
  const std::string local = LocalFile("export.csv", 300);
  EXPECT_EQ(Run({"[Z=2][S=" + scripted.Address() + "][U=u][P=p][T=1][F=" + local + "][L=" + logPrefix + "]"}), 1);
  const std::string error = "InternetConnect Err: 12906 Message: Encrypted FTP (TLS) is not available to this program.";
  const std::vector<std::string> expected = {"T :2:=:=:Err: FTP: InternetConnect (" + error + ")",
                                             "T :2:=:=:Upload: Unable to conect to '" + scripted.Address() + "'"};
  EXPECT_EQ(Messages(Log()), expected);
  EXPECT_TRUE(scripted.Commands().empty());
}

// [T=3]: a server that expects TLS from the first byte (pyftpdlib made to start TLS at once)
// takes the file in both modes, the login inside TLS.
TEST_F(JobTlsTest, ImplicitFtpsCarriesTheFileInBothModes) {
  const auto implicit = TlsServer(true);
  fs::create_directories(implicit->Root() / folder);
  for (const std::string mode : {"1", "0"}) {
    fs::remove_all(programFolder.path() / "logs");
    const std::string local = LocalFile("export-" + mode + ".csv", 30000);
    EXPECT_EQ(Run({Tags(implicit->Address(), local, "[C=" + mode + "][T=3][K=" + authority->Certificate() + "]")}), 0)
        << mode;
    EXPECT_TRUE(ReadWholeFile(implicit->Root() / folder / ("export-" + mode + ".csv")) == PatternBytes(30000)) << mode;
    const auto log = Log();
    ASSERT_GE(log.size(), 5u);
    EXPECT_EQ(log[3].rfind("T :2:=:=:FTP: TLS: TLSv1.", 0), 0u) << log[3];
    for (const auto& line : log) EXPECT_EQ(line.find("secret"), std::string::npos) << line;
  }
}

// A job whose [T=..] does not match how the server starts TLS fails, and says why: [T=3]
// against a server that greets in clear (plain FTP, or explicit FTPS) fails its handshake at
// once; a [T=1] or plain job
// against one that waits for a handshake hears nothing for the whole reply timeout and is
// told the server may expect [T=3]. Nothing reaches either server.
TEST_F(JobTlsTest, AJobWhoseTlsStartsTheOtherWayFailsAndSaysWhy) {
  const auto implicit = TlsServer(true);
  fs::create_directories(implicit->Root() / folder);
  const std::string guess =
      "InternetConnect Err: 12002 Message: The operation timed out (the server sent no greeting: it may expect implicit "
      "TLS, [T=3])";
  const struct {
    const FtpTestServer* to;
    std::string tags;
    std::string error;
    std::chrono::milliseconds within;
  } cases[] = {
      {server.get(), "[T=3][K=" + authority->Certificate() + "]",
       "InternetConnect Err: 12905 Message: The TLS handshake with the server failed.", kReplyTimeout / 2},
      {secure.get(), "[T=3][K=" + authority->Certificate() + "]",
       "InternetConnect Err: 12905 Message: The TLS handshake with the server failed.", kReplyTimeout / 2},
      {implicit.get(), "[T=1][K=" + authority->Certificate() + "]", guess, kReplyTimeout * 3},
      {implicit.get(), "", guess, kReplyTimeout * 3},
  };
  const std::string local = LocalFile("export.csv", 300);
  for (const auto& c : cases) {
    fs::remove_all(programFolder.path() / "logs");
    EXPECT_EQ(Run({Tags(c.to->Address(), local, "[C=1]" + c.tags)}), 1) << c.tags;
    EXPECT_LT(took, c.within) << c.tags;
    const std::vector<std::string> expected = {"T :2:=:=:Err: FTP: InternetConnect (" + c.error + ")",
                                               "T :2:=:=:Upload: Unable to conect to '" + c.to->Address() + "'"};
    EXPECT_EQ(Messages(Log()), expected) << c.tags;
    EXPECT_TRUE(fs::is_empty(c.to->Root() / folder)) << c.tags;
  }
}
