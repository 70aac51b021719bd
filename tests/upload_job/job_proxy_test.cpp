// The built job with [X=..]: through microsocks and tinyproxy to servers that take nobody
// but the proxy, over FTP and SFTP, the file checked on the server; the proxy's password
// shown nowhere; and a value it does not understand, or FTP in active mode, stops it before
// anything connects.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <thread>

#include "job_process_fixture.h"
#include "support/openssh_server.h"
#include "support/proxy_servers.h"
#include "support/scripted_proxy.h"

using test_support::OpenSshServer;
using test_support::RealProxy;
using test_support::ScriptedProxy;

namespace {

const RealProxy::Login kLogin{"proxyuser", "pr0xy-s3cret"};

bool Holds(const std::vector<std::string>& log, const std::string& text) {
  return std::any_of(log.begin(), log.end(), [&](const std::string& line) { return line.find(text) != std::string::npos; });
}

}  // namespace

class JobProxyTest : public JobProcessTest {
 protected:
  static void SetUpTestSuite() {
    FtpTestServer::Options options;
    options.onlyFrom = test_support::kProxyOutboundAddress;
    server = std::make_unique<FtpTestServer>(options);
  }
  void SetUp() override {
    if (!RealProxy::Available(RealProxy::Kind::Socks5) || !RealProxy::Available(RealProxy::Kind::Http)) {
      GTEST_SKIP() << "needs microsocks and tinyproxy (scripts/install-deps.sh)";
    }
    JobProcessTest::SetUp();
  }
  void NoPasswordIn(const std::vector<std::string>& log) const {
    for (const auto& line : log) EXPECT_EQ(line.find(kLogin.password), std::string::npos) << line;
  }
};

TEST_F(JobProxyTest, UploadsThroughEitherKindOfProxyToAServerThatTakesNobodyElse) {
  const std::string local = LocalFile("export.csv", 300000);
  // Without the proxy the server turns the job away.
  EXPECT_EQ(Run({Tags(server->Address(), local, "[C=1]")}), 1);
  EXPECT_FALSE(fs::exists(Remote("export.csv")));
  const struct {
    RealProxy::Kind kind;
    std::optional<RealProxy::Login> login;
    const char* scheme;
  } cases[] = {{RealProxy::Kind::Socks5, kLogin, "socks5h"}, {RealProxy::Kind::Http, std::nullopt, "http"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.scheme);
    fs::remove_all(programFolder.path() / "logs");
    fs::create_directories(programFolder.path() / "logs");
    fs::remove(Remote("export.csv"));
    RealProxy proxy(c.kind, c.login);
    EXPECT_EQ(Run({Tags(server->Address(), local, "[C=1][A=1][V=1][X=" + proxy.Url(c.scheme) + "]")}), 0);
    EXPECT_TRUE(ReadWholeFile(Remote("export.csv")) == PatternBytes(300000));
    EXPECT_EQ(std::distance(fs::directory_iterator(server->Root() / folder), fs::directory_iterator()), 1);
    const auto log = Log();
    EXPECT_EQ(log[3], "T :2:=:=:FTP: Proxy: " + std::string(c.scheme) + "://" + (c.login ? c.login->user + "@" : "") +
                          "127.0.0.1:" + std::to_string(proxy.Port()));
    EXPECT_TRUE(Holds(log, "Upload: Delivered: '"));
    NoPasswordIn(log);
    EXPECT_GE(proxy.Tunnels(), 2);
  }
}

// SFTP through an HTTP proxy with Basic: sshd turns away the job's own address, and the host
// key is checked as ever. [C=..] does not apply to SFTP, so none is needed.
TEST_F(JobProxyTest, SftpGoesThroughTheProxyWithItsHostKeyChecked) {
  if (!OpenSshServer::Available()) GTEST_SKIP() << "needs root, sshd and the test user (scripts/sftp-test-user.sh)";
  OpenSshServer::Options options;
  options.configFirst = "DenyUsers " + OpenSshServer::User() + "@127.0.0.1\n";
  OpenSshServer sshd(options);
  RealProxy proxy(RealProxy::Kind::Http, kLogin);
  const std::string local = LocalFile("export.csv", 200000);
  const std::string tags = "[Z=2][S=" + sshd.Address() + "][U=" + OpenSshServer::User() + "][P=" + OpenSshServer::Password() +
                           "][D=" + sshd.FolderName() + "][F=" + local + "][L=" + logPrefix + "][T=2][H=" +
                           sshd.Fingerprint("ed25519") + "]";
  EXPECT_EQ(Run({tags}), 1);  // sshd takes nobody but the proxy
  EXPECT_EQ(Run({tags + "[X=" + proxy.Url("http") + "]"}), 0);
  EXPECT_TRUE(ReadWholeFile(sshd.Folder() / "export.csv") == PatternBytes(200000));
  const auto log = Log();
  EXPECT_TRUE(Holds(log, "FTP: Proxy: http://proxyuser@127.0.0.1:"));
  EXPECT_TRUE(Holds(log, "FTP: SSH: "));
  NoPasswordIn(log);
  EXPECT_EQ(proxy.Tunnels(), 1);
}

TEST_F(JobProxyTest, AValueNotUnderstoodOrActiveModeStopsTheJobBeforeItConnects) {
  ScriptedProxy proxy(ScriptedProxy::Protocol::Socks5, ScriptedProxy::Answer::Stall);
  const std::string local = LocalFile("export.csv", 1000);
  const std::string understood = "[X=" + proxy.Url() + "]";
  const std::string readHow =
      "] is not understood: [X=..] takes socks5://, socks5h:// or http://, then user:password@ when the proxy "
      "wants a login, then its host and :port (#port after an IPv6 address; a SOCKS proxy's port is 1080 when none "
      "is written); nothing was attempted";
  const std::string passive =
      "Upload: Err: [X=..] needs passive mode, [C=1]: a data connection in active mode cannot come through a proxy; "
      "nothing was attempted";
  const struct {
    std::string extra;
    std::string line;
  } cases[] = {
      {"[C=1][X=socks4://proxyuser:pr0xy-s3cret@127.0.0.1:1080]",
       "Upload: Err: [X=socks4://****@127.0.0.1:1080" + readHow},
      {"[C=1][X=http://127.0.0.1]", "Upload: Err: [X=http://127.0.0.1" + readHow},
      {"[C=1][X=]", "Upload: Err: [X=" + readHow},
      {"[C=0]" + understood, passive},
      {understood, passive},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.extra);
    fs::remove_all(programFolder.path() / "logs");
    fs::create_directories(programFolder.path() / "logs");
    EXPECT_EQ(Run({Tags(server->Address(), local, c.extra)}), 1);
    const auto messages = Messages(Log());
    EXPECT_TRUE(std::find(messages.begin(), messages.end(), "T :2:=:=:" + c.line) != messages.end());
    NoPasswordIn(Log());
  }
  EXPECT_EQ(proxy.Connections(), 0);
  EXPECT_FALSE(fs::exists(Remote("export.csv")));
}

// Each password blanked whole from the process list, even one that holds the other.
TEST_F(JobProxyTest, BothPasswordsAreBlankedWholeFromTheProcessList) {
  ScriptedProxy stalling(ScriptedProxy::Protocol::Socks5, ScriptedProxy::Answer::Stall);
  const std::string local = LocalFile("export.csv", 100);
  const std::string proxyPassword = "secret-too";  // Tags() gives [P=secret]
  const std::string url = "socks5h://proxyuser:" + proxyPassword + "@127.0.0.1:" + std::to_string(stalling.Port());
  const pid_t pid = Start({Tags(server->Address(), local, "[C=1][X=" + url + "]")});
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const std::string commandLine = ReadWholeFile("/proc/" + std::to_string(pid) + "/cmdline");
  EXPECT_NE(commandLine.find("[P=******]"), std::string::npos) << commandLine;
  EXPECT_NE(commandLine.find("proxyuser:" + std::string(proxyPassword.size(), '*') + "@"), std::string::npos)
      << commandLine;
  EXPECT_EQ(Wait(pid), 1);
}

// Not in the process list while the job runs, not in the log when the proxy quotes it back,
// not in the journal a job killed in mid-delivery leaves.
TEST_F(JobProxyTest, TheProxysPasswordShowsNowhere) {
  const std::string local = LocalFile("export.csv", 400000);
  {
    ScriptedProxy stalling(ScriptedProxy::Protocol::Http, ScriptedProxy::Answer::Stall);
    const std::string url = "http://proxyuser:" + kLogin.password + "@127.0.0.1:" + std::to_string(stalling.Port());
    const pid_t pid = Start({Tags(server->Address(), local, "[C=1][X=" + url + "]")});
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const std::string commandLine = ReadWholeFile("/proc/" + std::to_string(pid) + "/cmdline");
    EXPECT_EQ(commandLine.find(kLogin.password), std::string::npos) << commandLine;
    EXPECT_NE(commandLine.find("proxyuser:" + std::string(kLogin.password.size(), '*') + "@"), std::string::npos)
        << commandLine;
    EXPECT_EQ(Wait(pid), 1);
    EXPECT_TRUE(Holds(Log(), "InternetConnect Err: 12916 "));
  }
  {
    ScriptedProxy quoting(ScriptedProxy::Protocol::Http, ScriptedProxy::Answer::Refusal,
                          "HTTP/1.1 403 the login proxyuser:" + kLogin.password + " is not welcome");
    fs::remove_all(programFolder.path() / "logs");
    fs::create_directories(programFolder.path() / "logs");
    const std::string url = "http://proxyuser:" + kLogin.password + "@127.0.0.1:" + std::to_string(quoting.Port());
    EXPECT_EQ(Run({Tags(server->Address(), local, "[C=1][X=" + url + "]")}), 1);
    EXPECT_TRUE(Holds(Log(), "answered 'HTTP/1.1 403 the login proxyuser:**** is not welcome')"));
  }
  RealProxy proxy(RealProxy::Kind::Socks5, kLogin);
  const pid_t pid = Start({Tags(server->Address(), local, "[C=1][A=1][X=" + proxy.Url("socks5h") + "]")});
  const fs::path journals = programFolder.path() / "Zanth_Upload_Journal";
  bool journalWritten = false;
  for (int i = 0; i < 300 && !journalWritten; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    journalWritten = fs::exists(journals) && !fs::is_empty(journals);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  kill(pid, SIGKILL);
  Wait(pid);
  ASSERT_TRUE(journalWritten);
  for (const auto& entry : fs::directory_iterator(journals)) {
    const std::string journal = ReadWholeFile(entry.path());
    EXPECT_NE(journal.find(server->Address()), std::string::npos) << journal;
    EXPECT_EQ(journal.find(kLogin.password), std::string::npos) << journal;
  }
}
