// A server that misbehaves on the control connection: every call still ends within a bound
// derived from the layer's timeouts, with an error code that says what happened, and
// without holding more than one reply's worth of what the server sent.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <chrono>
#include <thread>

#include "diagnostics/module_state.h"
#include "ftp_client/cftp.h"
#include "ftp_client/ftp/ftp_backend.h"
#include "ftp_client/ftp/ftp_internet_calls.h"
#include "ftp_client/layer/internet_error_codes.h"
#include "support/hostile_scripts.h"
#include "support/scripted_ftp_server.h"

using namespace ftp_client;
using namespace ftp_client::layer;
using namespace ftp_client::parse;
using namespace ftp_client::ftp;

using test_support::ScriptedConnection;
using test_support::ScriptedFtpServer;
using std::chrono::milliseconds;

namespace {

constexpr InternetTimeouts kTimeouts{milliseconds(2000), milliseconds(1000), milliseconds(1000)};
// A call that must end "at once" ends well within the reply timeout.
constexpr milliseconds kAtOnce = kTimeouts.reply / 2;
// A call cut by the reply timeout ends within it and a margin for a loaded machine.
constexpr milliseconds kByTheReplyTimeout = kTimeouts.reply + milliseconds(700);
using namespace test_support::hostile;

struct HostileCase {
  const char* name;
  ScriptedFtpServer::Script script;
  std::uint32_t code;
  milliseconds bound;
};

std::size_t flooded = 0;

const HostileCase kCases[] = {
    {"GreetingCutOffByAClose", GreetingCutOff, kErrorConnectionAborted, kAtOnce},
    {"LoginReplyCutOffByAClose", LoginReplyCutOff, kErrorConnectionAborted, kAtOnce},
    {"TrickledGreeting", TrickledGreeting, kErrorTimeout, kByTheReplyTimeout},
    {"TrickledLoginReply", TrickledLoginReply, kErrorTimeout, kByTheReplyTimeout},
    {"EndlessMultiLineGreeting", [](ScriptedConnection& c) { flooded = EndlessGreeting(c); }, kErrorReplyTooLong,
     kAtOnce},
    {"TenMegabyteLine", TenMegabyteLine, kErrorReplyTooLong, kAtOnce},
    {"ReplyWithoutACode", ReplyWithoutACode, kErrorInvalidServerResponse, kAtOnce},
};

}  // namespace

class HostileServer : public ::testing::TestWithParam<HostileCase> {};

TEST_P(HostileServer, ConnectEndsInBoundedTimeWithItsCode) {
  const HostileCase& c = GetParam();
  flooded = 0;
  ScriptedFtpServer server(c.script);
  FtpInternetCalls calls(kTimeouts);
  const NetHandle root = calls.OpenRoot("test");
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(calls.Connect(root, server.Address(), 0, "user", "secret", kFlagPassive), NetHandle::Null);
  const auto took = std::chrono::duration_cast<milliseconds>(std::chrono::steady_clock::now() - start);
  EXPECT_EQ(calls.LastErrorCode(), c.code);
  EXPECT_FALSE(calls.ErrorMessageText(calls.LastErrorCode()).empty());
  EXPECT_LT(took, c.bound);
  // The client stopped reading after one reply's worth: the flood met a closed door long
  // before its end.
  EXPECT_LT(flooded, kFloodLimit / 4);
  calls.CloseHandle(root);
}

INSTANTIATE_TEST_SUITE_P(Cases, HostileServer, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A server that says no, at once in its greeting or later to a command: its own words are the
// message, and its reply's code tells whether it lost the connection (421, 425, 426) or
// refused a request.
TEST(HostileServerRefusal, TheServersWordsAndItsCodeSayWhatFailed) {
  const struct {
    const char* name;
    bool atGreeting;
    const char* reply;
    bool lost;
  } cases[] = {
      {"421 greeting", true, "421 Too many users, try later.", true},
      {"530 greeting", true, "530 Not from your address.", false},
      {"421 to CWD", false, "421 Idle too long.", true},
      {"426 to CWD", false, "426 Connection closed.", true},
      {"450 to CWD", false, "450 Folder busy.", false},
      {"550 to CWD", false, "550 No such folder.", false},
  };
  for (const auto& c : cases) {
    Lib_Tools_Data_Upload::ResetModuleState();
    ScriptedFtpServer server([&](ScriptedConnection& script) {
      if (!c.atGreeting) {
        script.Login();
        script.Next();
      }
      script.Reply(c.reply);
      script.AnswerUntil("QUIT");
    });
    cFTP ftp{MakeFtpInternetCalls(kTimeouts)};
    const bool connected = ftp.OpenConnection(2, server.Address(), "user", "secret");
    EXPECT_EQ(connected, !c.atGreeting) << c.name;
    if (connected) {
      EXPECT_EQ(ftp.SetFTPDirectory(2, "in"), std::optional<bool>(false)) << c.name;
    }
    EXPECT_EQ(ftp.GetLastErrorMessage(), c.reply) << c.name;
    EXPECT_EQ(ftp.LastFailureLostTheConnection(), c.lost) << c.name;
    ftp.CloseConnection();
  }
  Lib_Tools_Data_Upload::ResetModuleState();
}

// A download whose data connection goes quiet: the read gives up, the server's final reply
// comes late (after the short wait that follows a broken transfer, within the next
// command's reply timeout), and the commands after it still get their own replies.
TEST(HostileServerLateReply, ACommandNeverReadsAnEarlierCommandsReply) {
  constexpr InternetTimeouts timeouts{milliseconds(2000), milliseconds(3000), milliseconds(500)};
  constexpr auto late = timeouts.data + kReplyAfterBrokenTransfer + milliseconds(1000);
  ScriptedFtpServer server([&](ScriptedConnection& c) {
    c.Login();
    const auto data = c.StartRetrieve();
    if (!data) return;
    std::this_thread::sleep_for(late);
    c.Reply("426 Connection closed; transfer aborted.");
    c.Next();
    c.Reply("250 CWD command successful.");
    c.Next();
    c.Reply("550 No such file.");
    c.AnswerUntil("QUIT");
  });
  FtpInternetCalls calls(timeouts);
  const NetHandle root = calls.OpenRoot("test");
  const NetHandle connection = calls.Connect(root, server.Address(), 0, "u", "p", kFlagPassive);
  ASSERT_NE(connection, NetHandle::Null);
  const NetHandle file = calls.OpenFile(connection, "data.bin", kGenericRead, kTransferTypeBinary);
  ASSERT_NE(file, NetHandle::Null);
  char buffer[256];
  std::uint32_t read = 0;
  EXPECT_FALSE(calls.ReadFile(file, buffer, sizeof buffer, read));
  EXPECT_EQ(calls.LastErrorCode(), kErrorTimeout);
  EXPECT_TRUE(calls.SetCurrentFolder(connection, "/in"));
  EXPECT_FALSE(calls.DeleteRemoteFile(connection, "gone.txt"));
  EXPECT_EQ(calls.LastErrorCode(), kErrorExtendedError);
  EXPECT_EQ(calls.LastResponseText(), "550 No such file.");
  calls.CloseHandle(root);
}

// Each data connection has its own timeouts, however many came before it.
TEST(HostileServerLateReply, ASecondDataConnectionThatStallsTimesOut) {
  constexpr InternetTimeouts timeouts{milliseconds(2000), milliseconds(3000), milliseconds(500)};
  ScriptedFtpServer server([&](ScriptedConnection& c) {
    c.Login();
    {
      auto first = c.StartRetrieve();
      if (!first) return;
      first->SendAll("first");
    }
    c.Reply("226 Transfer complete.");
    const auto stalled = c.StartRetrieve();
    if (!stalled) return;
    c.WaitForClientToLeave(std::chrono::seconds(10));
  });
  FtpInternetCalls calls(timeouts);
  const NetHandle root = calls.OpenRoot("test");
  const NetHandle connection = calls.Connect(root, server.Address(), 0, "u", "p", kFlagPassive);
  ASSERT_NE(connection, NetHandle::Null);
  char buffer[256];
  std::uint32_t read = 0;
  const NetHandle first = calls.OpenFile(connection, "first.bin", kGenericRead, kTransferTypeBinary);
  ASSERT_NE(first, NetHandle::Null);
  ASSERT_TRUE(calls.ReadFile(first, buffer, sizeof buffer, read));
  EXPECT_EQ(read, 5u);
  ASSERT_TRUE(calls.ReadFile(first, buffer, sizeof buffer, read));
  EXPECT_EQ(read, 0u);
  EXPECT_TRUE(calls.CloseHandle(first));
  const NetHandle second = calls.OpenFile(connection, "second.bin", kGenericRead, kTransferTypeBinary);
  ASSERT_NE(second, NetHandle::Null);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(calls.ReadFile(second, buffer, sizeof buffer, read));
  EXPECT_EQ(calls.LastErrorCode(), kErrorTimeout);
  EXPECT_LT(std::chrono::steady_clock::now() - start, timeouts.data + kReplyAfterBrokenTransfer + milliseconds(1000));
  calls.CloseHandle(root);
}

// A reply that never completes leaves the session out of step: later calls fail at once
// with a code of their own instead of reading what belongs to another command.
TEST(HostileServerLateReply, AReplyCutOffLeavesTheSessionOutOfStep) {
  ScriptedFtpServer server([](ScriptedConnection& c) {
    c.Login();
    c.Next();
    c.Send("250-First line of a reply that never ends\r\n");
    c.WaitForClientToLeave(std::chrono::seconds(10));
  });
  FtpInternetCalls calls(kTimeouts);
  const NetHandle root = calls.OpenRoot("test");
  const NetHandle connection = calls.Connect(root, server.Address(), 0, "u", "p", kFlagPassive);
  ASSERT_NE(connection, NetHandle::Null);
  EXPECT_FALSE(calls.SetCurrentFolder(connection, "/in"));
  EXPECT_EQ(calls.LastErrorCode(), kErrorTimeout);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(calls.DeleteRemoteFile(connection, "x"));
  EXPECT_EQ(calls.LastErrorCode(), kErrorSessionAborted);
  EXPECT_LT(std::chrono::steady_clock::now() - start, kAtOnce);
  calls.CloseHandle(root);
}

// The job's deadline cuts every wait, whatever its own timeout.
TEST(HostileServerLateReply, TheDeadlineCutsALongerTimeout) {
  ScriptedFtpServer server([](ScriptedConnection& c) {
    c.Login();
    c.WaitForClientToLeave(std::chrono::seconds(10));
  });
  FtpInternetCalls calls(InternetTimeouts{milliseconds(2000), milliseconds(60000), milliseconds(60000)});
  const NetHandle root = calls.OpenRoot("test");
  const NetHandle connection = calls.Connect(root, server.Address(), 0, "u", "p", kFlagPassive);
  ASSERT_NE(connection, NetHandle::Null);
  calls.SetDeadline(std::chrono::steady_clock::now() + milliseconds(500));
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(calls.SetCurrentFolder(connection, "/in"));
  EXPECT_EQ(calls.LastErrorCode(), kErrorTimeout);
  EXPECT_LT(std::chrono::steady_clock::now() - start, milliseconds(500) + kAtOnce);
  calls.CloseHandle(root);
}

namespace {

// Serves one LIST: `lines` sent again and again up to `bytes`, then `last`.
ScriptedFtpServer::Script Listing(std::string lines, std::size_t bytes, std::string last) {
  return [=](ScriptedConnection& c) {
    c.Login();
    c.OfferPassive();
    if (c.AnswerUntil("LIST").empty()) return;
    c.Reply("150 Here comes the listing.");
    auto data = c.AcceptData();
    std::string block;
    while (block.size() < 64 * 1024) block += lines;
    for (std::size_t sent = 0; sent < bytes; sent += block.size()) {
      if (!data.SendAll(block)) return;  // the client closed the data connection
    }
    if (!data.SendAll(last)) return;
    data.Close();
    c.Reply("226 Directory send OK.");
    c.AnswerUntil("QUIT");
  };
}

// AddressSanitizer holds freed memory back in quarantine: the peak says nothing there.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kPeakMemoryMeansSomething = false;
#else
constexpr bool kPeakMemoryMeansSomething = true;
#endif

long PeakKiB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

}  // namespace

TEST(HostileServerListing, AListingIsParsedAsItStreamsInKeepingOnlyItsEntries) {
  constexpr std::size_t kListing = 64u << 20;
  ScriptedFtpServer server(Listing("-rw-r--r--   1 u g   1234 Jan 15  2024 not-this-one.csv\r\n", kListing,
                                   "-rw-r--r--   1 u g     42 Jan 15  2024 wanted.csv\r\n"));
  FtpInternetCalls calls(kTimeouts);
  const NetHandle root = calls.OpenRoot("test");
  const NetHandle connection = calls.Connect(root, server.Address(), 0, "u", "p", kFlagPassive);
  ASSERT_NE(connection, NetHandle::Null);
  const long before = PeakKiB();
  FindData entry;
  const NetHandle find = calls.FindFirstEntry(connection, "wanted*", entry, 0);
  ASSERT_NE(find, NetHandle::Null) << calls.LastErrorCode();
  EXPECT_EQ(entry.cFileName, "wanted.csv");
  EXPECT_FALSE(calls.FindNextEntry(find, entry));
  EXPECT_EQ(calls.LastErrorCode(), kErrorNoMoreFiles);
  // Holding the listing would take its 64 MiB at least.
  if (kPeakMemoryMeansSomething) {
    EXPECT_LT(PeakKiB() - before, 16 * 1024);
  }
  EXPECT_TRUE(calls.CloseHandle(find));
  calls.CloseHandle(root);
}

TEST(HostileServerListing, AnOverlongListingLineIsAnErrorOfItsOwn) {
  ScriptedFtpServer server(Listing("-rw-r--r--   1 u g   1234 Jan 15  2024 " + std::string(100000, 'x') + "\r\n",
                                   1u << 20, ""));
  FtpInternetCalls calls(kTimeouts);
  const NetHandle root = calls.OpenRoot("test");
  const NetHandle connection = calls.Connect(root, server.Address(), 0, "u", "p", kFlagPassive);
  ASSERT_NE(connection, NetHandle::Null);
  FindData entry;
  EXPECT_EQ(calls.FindFirstEntry(connection, "*", entry, 0), NetHandle::Null);
  EXPECT_EQ(calls.LastErrorCode(), kErrorListingLineTooLong);
  calls.CloseHandle(root);
}
