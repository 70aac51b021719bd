// The SFTP backend against servers and networks that say nothing, say the wrong thing, or
// stop in the middle: every failure ends within the layer's timeouts (short ones here),
// says what it was, and leaves nothing open.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "diagnostics/clock.h"
#include "diagnostics/module_state.h"
#include "ftp_client/cftp.h"
#include "ftp_client/layer/internet_error_codes.h"
#include "ftp_client/sftp/sftp_backend.h"
#include "support/diagnostics_fixture.h"
#include "support/loopback_ports.h"
#include "support/openssh_server.h"
#include "support/scripted_ftp_server.h"
#include "support/tcp_relay.h"
#include "support/test_files.h"

using namespace ftp_client;
using namespace ftp_client::layer;
using namespace Lib_Tools_Data_Upload;
using test_support::OpenSshServer;
using test_support::PatternBytes;
using test_support::ScriptedConnection;
using test_support::ScriptedFtpServer;
using test_support::TcpRelay;
using test_support::WriteWholeFile;
using namespace std::chrono_literals;

namespace {

constexpr InternetTimeouts kShort{2000ms, 1000ms, 1000ms};
// Far more than any of the timeouts above adds up to: a wait that ignores them shows.
constexpr auto kBound = 8s;

std::string CodeOf(const std::string& message) {
  const auto at = message.find("Err: ");
  return at == std::string::npos ? message : message.substr(at + 5, message.find(' ', at + 5) - at - 5);
}

// Relays one connection to sshd until the server's NEWKEYS has passed, then nothing more
// either way: the key exchange ends, and the server falls silent.
class SilentAfterKeyExchange {
 public:
  explicit SilentAfterKeyExchange(std::uint16_t target)
      : port_(test_support::FreeLoopbackPort()), listener_(Socket(port_, true)) {
    thread_ = std::thread([this, target] { Serve(target); });
  }
  ~SilentAfterKeyExchange() {
    closing_ = true;
    shutdown(listener_, SHUT_RDWR);
    thread_.join();
    close(listener_);
  }
  std::string Address() const { return "127.0.0.1:" + std::to_string(port_); }

 private:
  static int Socket(std::uint16_t port, bool listening) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const auto* at = reinterpret_cast<const sockaddr*>(&address);
    const bool ok = listening ? bind(fd, at, sizeof address) == 0 && listen(fd, 1) == 0
                              : connect(fd, at, sizeof address) == 0;
    if (!ok) throw std::runtime_error("relay socket");
    return fd;
  }
  // Passes the server's version line and its packets up to NEWKEYS; true once it has passed.
  static bool PassUpToNewKeys(std::string& pending, int client) {
    for (bool versionPassed = pending.rfind("SSH-", 0) != 0;;) {
      std::size_t whole = 0;
      if (!versionPassed) {
        whole = pending.find('\n') + 1;
      } else if (pending.size() >= 6) {
        whole = 4 + (std::uint32_t{static_cast<unsigned char>(pending[0])} << 24 |
                     std::uint32_t{static_cast<unsigned char>(pending[1])} << 16 |
                     std::uint32_t{static_cast<unsigned char>(pending[2])} << 8 | static_cast<unsigned char>(pending[3]));
      }
      if (whole == 0 || whole > pending.size()) return false;
      const bool newKeys = versionPassed && pending[5] == 21;  // SSH_MSG_NEWKEYS
      send(client, pending.data(), whole, MSG_NOSIGNAL);
      pending.erase(0, whole);
      versionPassed = true;
      if (newKeys) return true;
    }
  }
  void Serve(std::uint16_t target) {
    const int client = accept(listener_, nullptr, nullptr);
    if (client < 0) return;
    const int server = Socket(target, false);
    std::string pending;
    bool silent = false;
    pollfd sides[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
    while (!closing_) {
      if (silent || poll(sides, 2, 50) <= 0) {
        if (silent) std::this_thread::sleep_for(50ms);
        continue;
      }
      char buffer[65536];
      for (int from = 0; from < 2; ++from) {
        if ((sides[from].revents & POLLIN) == 0) continue;
        const ssize_t got = recv(sides[from].fd, buffer, sizeof buffer, 0);
        if (got <= 0) closing_ = true;
        if (got <= 0 || silent) continue;
        if (from == 0) {
          send(server, buffer, static_cast<std::size_t>(got), MSG_NOSIGNAL);
        } else {
          pending.append(buffer, static_cast<std::size_t>(got));
          silent = PassUpToNewKeys(pending, client);
        }
      }
    }
    close(client);
    close(server);
  }

  std::uint16_t port_;
  int listener_;
  std::atomic<bool> closing_{false};
  std::thread thread_;
};

}  // namespace

class SftpHostileTest : public test_support::DiagnosticsTest {
 protected:
  void SetUp() override {
    DiagnosticsTest::SetUp();
    NoZoneMax = 8;
    diagnostics::Clocks().sleep = [](std::chrono::milliseconds) {};
  }
  // Connects (with a pin that matches nothing when there is no server to match).
  bool Connect(const std::string& address, const std::string& fingerprint) {
    ftp.SetSecurity(SshSettings{fingerprint, "", ""});
    return ftp.OpenConnection(2, address, OpenSshServer::User(), OpenSshServer::Password());
  }

  cFTP ftp{sftp::MakeSftpInternetCalls(kShort)};
  test_support::TempDir local;
};

TEST_F(SftpHostileTest, AServerThatIsNotRightNeverHoldsTheConnection) {
  const std::string anyPin = "SHA256:" + std::string(43, 'A');
  const struct {
    const char* name;
    ScriptedFtpServer::Script script;
    std::uint32_t code;
    std::uint32_t orCode = 0;  // where the kernel's timing decides between two true answers
  } cases[] = {
      {"silent", [](ScriptedConnection& c) { c.WaitForClientToLeave(10s); }, kErrorTimeout},
      {"an FTP server", [](ScriptedConnection& c) {
         c.Reply("220 FTP server ready.");
         c.WaitForClientToLeave(10s);
       }, kErrorSshHandshake},
      {"endless lines before its version", [](ScriptedConnection& c) {
         while (c.Send(std::string(200, 'x') + "\r\n")) {
         }
       }, kErrorSshHandshake},
      {"lines, then a version, then silence", [](ScriptedConnection& c) {
         c.Send("Welcome\r\n220 is not a greeting here\r\nSSH-2.0-OpenSSH_9.2\r\n");
         c.WaitForClientToLeave(10s);
       }, kErrorTimeout},
      {"a version trickled", [](ScriptedConnection& c) {
         for (const char* piece : {"S", "SH", "-2.0-x\r\n"}) {
           c.Send(piece);
           std::this_thread::sleep_for(50ms);
         }
         c.WaitForClientToLeave(10s);
       }, kErrorTimeout},
      {"a greeting, then silence", [](ScriptedConnection& c) {
         c.Send("SSH-2.0-OpenSSH_9.2\r\n");
         c.WaitForClientToLeave(10s);
       }, kErrorTimeout},
      {"a greeting, then the door shut", [](ScriptedConnection& c) {
         c.Send("SSH-2.0-OpenSSH_9.2\r\n");
         c.Abort();
       }, kErrorSshHandshake, kErrorConnectionAborted},
      {"garbage", [](ScriptedConnection& c) {
         c.Send("SSH-2.0-x\r\n" + std::string(5000, '\xff'));
         c.WaitForClientToLeave(10s);
       }, kErrorSshHandshake},
  };
  for (const auto& c : cases) {
    ScriptedFtpServer server(c.script);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(Connect(server.Address(), anyPin)) << c.name;
    EXPECT_LT(std::chrono::steady_clock::now() - start, kBound) << c.name;
    const std::string code = CodeOf(ftp.GetLastErrorMessage());
    EXPECT_TRUE(code == std::to_string(c.code) || (c.orCode != 0 && code == std::to_string(c.orCode)))
        << c.name << ": " << ftp.GetLastErrorMessage();
  }
}

// The server's key is judged as soon as the key exchange shows it, not once the server
// answers what comes after: a wrong key that then stalls is refused for the key.
TEST_F(SftpHostileTest, AWrongKeyIsRefusedBeforeTheServerFallsSilent) {
  if (!OpenSshServer::Available()) GTEST_SKIP() << "needs root, sshd and the test user (scripts/sftp-test-user.sh)";
  OpenSshServer server;
  SilentAfterKeyExchange relay(server.Port());
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(Connect(relay.Address(), "SHA256:" + std::string(43, 'A')));
  EXPECT_EQ(CodeOf(ftp.GetLastErrorMessage()), std::to_string(kErrorHostKeyFingerprintMismatch))
      << ftp.GetLastErrorMessage();
  EXPECT_LT(std::chrono::steady_clock::now() - start, kBound);
}

// Once the upload is under way the network stalls or is cut: the transfer fails within the
// data timeout, the session is given up, and closing it waits for nothing.
TEST_F(SftpHostileTest, ANetworkThatStallsOrIsCutMidTransfer) {
  if (!OpenSshServer::Available()) GTEST_SKIP() << "needs root, sshd and the test user (scripts/sftp-test-user.sh)";
  OpenSshServer server;
  const std::string path = (local.path() / "big.bin").string();
  WriteWholeFile(path, PatternBytes(4 << 20));
  for (const auto fault : {TcpRelay::Fault::Stall, TcpRelay::Fault::Cut}) {
    const char* name = fault == TcpRelay::Fault::Stall ? "stall" : "cut";
    for (const bool chunked : {false, true}) {
      TcpRelay relay(server.Port(), fault, 300000);
      ASSERT_TRUE(Connect(relay.Address(), server.Fingerprint("ed25519"))) << ftp.GetLastErrorMessage();
      ASSERT_EQ(ftp.SetFTPDirectory(2, server.FolderName()), std::optional<bool>(true));
      const auto start = std::chrono::steady_clock::now();
      std::string localPath = path;
      std::string remote = "big.bin";
      std::int32_t size = 0;
      EXPECT_FALSE(chunked ? ftp.FTPUploadFile(2, localPath, remote, size) : ftp.SimpleFTPPutFile(2, path, remote))
          << name;
      const std::string code = CodeOf(ftp.GetLastErrorMessage());
      EXPECT_EQ(code, std::to_string(fault == TcpRelay::Fault::Stall ? kErrorTimeout : kErrorConnectionAborted))
          << name << ": " << ftp.GetLastErrorMessage();
      EXPECT_TRUE(ftp.LastFailureLostTheConnection()) << name;
      ftp.CloseConnection();
      EXPECT_LT(std::chrono::steady_clock::now() - start, kBound) << name;
      EXPECT_LT(test_support::ReadWholeFile(server.Folder() / "big.bin").size(), std::size_t{4 << 20}) << name;
    }
  }
}
