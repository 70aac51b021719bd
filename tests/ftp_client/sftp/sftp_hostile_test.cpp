// The SFTP backend against servers and networks that say nothing, say the wrong thing, or
// stop in the middle: every failure ends within the layer's timeouts (short ones here),
// says what it was, and leaves nothing open.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <thread>

#include "diagnostics/clock.h"
#include "diagnostics/module_state.h"
#include "ftp_client/cftp.h"
#include "ftp_client/layer/internet_error_codes.h"
#include "ftp_client/sftp/sftp_backend.h"
#include "support/diagnostics_fixture.h"
#include "support/hostile_ssh_server.h"
#include "support/openssh_server.h"
#include "support/scripted_ftp_server.h"
#include "support/ssh_exchange_relay.h"
#include "support/tcp_relay.h"
#include "support/test_files.h"

using namespace ftp_client;
using namespace ftp_client::layer;
using namespace Lib_Tools_Data_Upload;
using test_support::HostileSshServer;
using test_support::OpenSshServer;
using test_support::PatternBytes;
using test_support::ScriptedConnection;
using test_support::ScriptedFtpServer;
using test_support::SshExchangeRelay;
using test_support::TcpRelay;
using test_support::WriteWholeFile;
using namespace std::chrono_literals;

namespace {

constexpr InternetTimeouts kShort{2000ms, 1000ms, 1000ms};
// Far more than any of the timeouts above adds up to: a wait that ignores them shows.
constexpr auto kBound = 8s;

// AddressSanitizer holds freed memory back in quarantine: the peak says nothing there.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kPeakMemoryMeansSomething = false;
#else
constexpr bool kPeakMemoryMeansSomething = true;
#endif

// The process's resident memory now (VmRSS) or at its peak (VmHWM), in KiB.
long MemoryKiB(const std::string& field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(field + ":", 0) == 0) return std::stol(line.substr(field.size() + 1));
  }
  return -1;
}

// The peak starts again from what the process holds now.
void ResetPeakMemory() { std::ofstream("/proc/self/clear_refs") << "5"; }

std::string CodeOf(const std::string& message) {
  const auto at = message.find("Err: ");
  return at == std::string::npos ? message : message.substr(at + 5, message.find(' ', at + 5) - at - 5);
}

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

// The server's key is judged as soon as the key exchange has shown it, not once the handshake
// is over: a wrong key followed by silence is refused for the key. The relay stalls after a
// packet of the server's own, whatever its writes; where no key was shown yet, or the key
// was right, the silence is what ends the connection. The cells that expect the key's
// refusal give the server's reply time enough under any load: without the early check they
// end only when that time is out.
TEST_F(SftpHostileTest, AKeyIsJudgedAsSoonAsTheExchangeShowsIt) {
  if (!OpenSshServer::Available()) GTEST_SKIP() << "needs root, sshd and the test user (scripts/sftp-test-user.sh)";
  OpenSshServer::Options options;
  options.configFirst = "KexAlgorithms curve25519-sha256\n";  // its reply is then KEX_ECDH_REPLY
  OpenSshServer server(options);
  constexpr InternetTimeouts kPatient{2000ms, 5000ms, 1000ms};
  const std::string wrongKey = "SHA256:" + std::string(43, 'A');
  const std::string refusal = "InternetConnect Err: 12908 Message: The server's host key does not match the "
                              "fingerprint given. (the server's key is ED25519 " + server.Fingerprint("ed25519") + ")";
  const struct {
    const char* name;
    unsigned char stallAfter;
    std::string pin;
    InternetTimeouts timeouts;
    std::uint32_t code;
  } cases[] = {
      {"silent before its reply", SshExchangeRelay::kKexInit, wrongKey, kShort, kErrorTimeout},
      {"silent after its reply", SshExchangeRelay::kEcdhReply, wrongKey, kPatient, kErrorHostKeyFingerprintMismatch},
      {"silent after its NEWKEYS", SshExchangeRelay::kNewKeys, wrongKey, kPatient, kErrorHostKeyFingerprintMismatch},
      {"the right key, then silence", SshExchangeRelay::kNewKeys, server.Fingerprint("ed25519"), kShort, kErrorTimeout},
  };
  for (const auto& c : cases) {
    SshExchangeRelay relay(server.Port(), c.stallAfter);
    cFTP client(sftp::MakeSftpInternetCalls(c.timeouts));
    client.SetSecurity(SshSettings{c.pin, "", ""});
    EXPECT_FALSE(client.OpenConnection(2, relay.Address(), OpenSshServer::User(), OpenSshServer::Password())) << c.name;
    EXPECT_EQ(CodeOf(client.GetLastErrorMessage()), std::to_string(c.code)) << c.name << ": " << client.GetLastErrorMessage();
    if (c.code == kErrorHostKeyFingerprintMismatch) {
      EXPECT_EQ(client.GetLastErrorMessage(), refusal) << c.name;
    } else {
      EXPECT_TRUE(relay.Struck()) << c.name;  // the silence came where it was meant to
    }
  }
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

// After the login the server sends, before or after each of its replies, what nobody asked
// for: SFTP replies to request ids never sent or answered already, SSH messages of unassigned
// types, ignore and debug messages, data for a channel never opened, window adjustments. Each
// is dropped as it comes (kept, the first three filled the memory until the session ended):
// the upload goes on, arrives whole, and the session still answers.
TEST_F(SftpHostileTest, AFloodOfWhatNobodyAskedForIsDroppedAndTheUploadArrivesWhole) {
  if (!HostileSshServer::Available()) GTEST_SKIP() << "needs python3-paramiko (scripts/install-deps.sh)";
  constexpr std::size_t kFile = 1 << 20;
  // Far more than the library may hold (PacketMemory::kMaxHeldBytes) had it kept the flood,
  // far less than it would have held.
  constexpr long kPeakGrowthLimitKiB = 64 * 1024;
  const std::string path = (local.path() / "up.bin").string();
  WriteWholeFile(path, PatternBytes(kFile));
  const HostileSshServer::Flood floods[] = {
      {"sftp-unknown-ids", 1000}, {"sftp-answered-ids", 1000}, {"unassigned", 1000},
      {"ignore", 1000},           {"debug", 1000},             {"other-channel", 1000},
      {"window-adjust", 10000, 500, 0},
  };
  for (const auto& flood : floods) {
    HostileSshServer server(flood);
    ResetPeakMemory();
    const long before = MemoryKiB("VmRSS");
    const auto start = std::chrono::steady_clock::now();
    ftp.SetSecurity(SshSettings{server.Fingerprint(), "", ""});
    ASSERT_TRUE(ftp.OpenConnection(2, server.Address(), HostileSshServer::User(), HostileSshServer::Password()))
        << flood.kind << ": " << ftp.GetLastErrorMessage();
    EXPECT_TRUE(ftp.SimpleFTPPutFile(2, path, "up.bin")) << flood.kind << ": " << ftp.GetLastErrorMessage();
    EXPECT_EQ(ftp.GetFTPFileSize(2, "up.bin"), static_cast<std::int32_t>(kFile)) << flood.kind;
    ftp.CloseConnection();
    EXPECT_LT(std::chrono::steady_clock::now() - start, kBound) << flood.kind;
    EXPECT_TRUE(test_support::ReadWholeFile(server.Root() / "up.bin") == PatternBytes(kFile)) << flood.kind;
    if (kPeakMemoryMeansSomething) {
      EXPECT_LT(MemoryKiB("VmHWM") - before, kPeakGrowthLimitKiB) << flood.kind;
    }
  }
}
