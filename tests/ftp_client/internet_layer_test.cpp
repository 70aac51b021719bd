// The layer's own promises, shown against a scripted server: where the data connection
// goes, what is never sent, and what a transfer's final reply means.
#include <gtest/gtest.h>

#include <algorithm>

#include "ftp_client/layer/internet_error_codes.h"
#include "ftp_client/ftp/ftp_internet_calls.h"
#include "support/scripted_ftp_server.h"

using namespace ftp_client;
using namespace ftp_client::layer;
using namespace ftp_client::parse;
using namespace ftp_client::ftp;

using test_support::ScriptedConnection;
using test_support::ScriptedFtpServer;

namespace {

// Short limits let the test whose server goes silent end within seconds instead of stalling the
// suite.
constexpr InternetTimeouts kShortTimeouts{std::chrono::milliseconds(2000), std::chrono::milliseconds(1000),
                                          std::chrono::milliseconds(2000)};

// A connected client for one test. The constructor opens the root first because Connect needs it
// as parent, and connection stays Null when the login fails, so tests that depend on it check it.
// The destructor body runs before calls is destroyed, so the root can still be closed through it,
// including after the test has closed the connection itself.
struct LayerClient {
  explicit LayerClient(const std::string& server, std::uint32_t flags = kFlagPassive) {
    root = calls.OpenRoot("test");
    connection = calls.Connect(root, server, 0, "user", "secret", flags);
  }
  ~LayerClient() { calls.CloseHandle(root); }
  FtpInternetCalls calls{kShortTimeouts};
  NetHandle root;
  NetHandle connection;
};

// Serves one STOR in passive mode, then answers the final reply with `finalReply` (or,
// when it is empty, never answers and waits for the client to go).
ScriptedFtpServer::Script StoreScript(std::string* received, std::string finalReply,
                                      bool refuseEpsv = false, std::string pasvHost = "127,0,0,1") {
  // The lambda captures by copy, so it holds its own finalReply but only the pointer received. The
  // string behind it must outlive the server, which is why the tests declare it first.
  return [=](ScriptedConnection& c) {
    c.Login();
    const auto file = c.ServeStore(refuseEpsv, pasvHost);
    // Without a file from ServeStore the script ends and *received keeps its old content.
    if (!file) return;
    *received = *file;
    if (finalReply.empty()) {
      c.Next();  // silence until the client gives up
      return;
    }
    c.Reply(finalReply);
    c.AnswerUntil("QUIT");
  };
}

// True only if opening, writing and closing all succeed. The result of CloseHandle is passed on
// because the server's reply comes after the data, so a completed write does not yet prove that
// the file was stored.
bool Upload(LayerClient& client, const std::string& bytes) {
  const NetHandle file = client.calls.OpenFile(client.connection, "out.csv", kGenericWrite, kTransferTypeBinary);
  if (file == NetHandle::Null) return false;
  std::uint32_t written = 0;
  if (!client.calls.WriteFile(file, bytes.data(), static_cast<std::uint32_t>(bytes.size()), written)) return false;
  return client.calls.CloseHandle(file);
}

}  // namespace

TEST(InternetLayer, PassiveDataGoesToTheControlAddressWhateverPasvSays) {
  std::string received;
  ScriptedFtpServer server(StoreScript(&received, "226 done", true, "127,0,0,2"));
  LayerClient client(server.Address());
  ASSERT_NE(client.connection, NetHandle::Null) << client.calls.LastErrorCode();
  EXPECT_TRUE(Upload(client, "hello"));
  client.calls.CloseHandle(client.connection);
  EXPECT_EQ(received, "hello");
  const auto commands = server.Commands();
  // Proves that the fallback took place. Had EPSV been accepted, the upload would pass without the
  // misleading address ever being offered.
  EXPECT_NE(std::find(commands.begin(), commands.end(), "PASV"), commands.end());
}

// All 5000 bytes reach the server, yet the upload counts as failed because the reply after them is
// 552. The error code says only that the server refused; the reason is the reply line, kept whole
// with its number.
TEST(InternetLayer, ATransferIsConfirmedOnlyByAPositiveFinalReply) {
  std::string received;
  ScriptedFtpServer server(StoreScript(&received, "552 Exceeded storage allocation."));
  LayerClient client(server.Address());
  EXPECT_FALSE(Upload(client, std::string(5000, 'x')));
  EXPECT_EQ(client.calls.LastErrorCode(), kErrorExtendedError);
  EXPECT_EQ(client.calls.LastResponseText(), "552 Exceeded storage allocation.");
  client.calls.CloseHandle(client.connection);
  EXPECT_EQ(received.size(), 5000u);
}

// The empty final reply makes the script wait in Next after taking the file. The client must then
// give up by itself and report a timeout, not success, although its data was delivered.
TEST(InternetLayer, AMissingFinalReplyTimesOut) {
  std::string received;
  ScriptedFtpServer server(StoreScript(&received, ""));
  LayerClient client(server.Address());
  EXPECT_FALSE(Upload(client, "abc"));
  EXPECT_EQ(client.calls.LastErrorCode(), kErrorTimeout);
  // The destructor closes the root once more, so CloseHandle has to put up with a handle that is
  // already closed.
  client.calls.CloseHandle(client.root);
}

TEST(InternetLayer, NamesWithLineBreaksAreRefusedAndNeverSent) {
  ScriptedFtpServer server([](ScriptedConnection& c) {
    c.Login();
    c.AnswerUntil("QUIT");
  });
  LayerClient client(server.Address());
  ASSERT_NE(client.connection, NetHandle::Null);
  // The three names carry CR LF, a lone LF and a NUL. The explicit length 7 keeps the text behind
  // the NUL; without it the string would end there and be the harmless name "c".
  for (const std::string& name : {std::string("a\r\nDELE x"), std::string("b\nRMD y"), std::string("c\0MKD z", 7)}) {
    EXPECT_FALSE(client.calls.SetCurrentFolder(client.connection, name));
    EXPECT_EQ(client.calls.LastErrorCode(), kErrorInvalidParameter);
    EXPECT_FALSE(client.calls.CreateFolder(client.connection, name));
    EXPECT_EQ(client.calls.OpenFile(client.connection, name, kGenericWrite, 2), NetHandle::Null);
  }
  // The user name would go into a USER command, so it is held to the same rule as a path.
  EXPECT_EQ(client.calls.Connect(client.root, server.Address(), 0, "u\r\nDELE x", "p", 0), NetHandle::Null);
  EXPECT_EQ(client.calls.LastErrorCode(), kErrorInvalidParameter);
  client.calls.CloseHandle(client.connection);
  // A refused name that still went out would show up here as a folder, upload or delete command,
  // since only login and QUIT are allowed.
  for (const auto& command : server.Commands()) {
    EXPECT_TRUE(command.rfind("USER", 0) == 0 || command.rfind("PASS", 0) == 0 ||
                command.rfind("QUIT", 0) == 0)
        << command;
  }
}

// The port argument is 0 here, so the third case takes its port from the server text; 99999 is
// above 65535 and is reported as a bad parameter, not as a failed lookup. Names under .invalid are
// reserved and never resolve, so the second case needs no real host.
TEST(InternetLayer, ServerTextsAndPorts) {
  FtpInternetCalls calls(kShortTimeouts);
  const NetHandle root = calls.OpenRoot("test");
  struct Case {
    const char* server;
    std::uint32_t code;
  } cases[] = {
      {"", kErrorNameNotResolved},
      {"no-such-host.invalid", kErrorNameNotResolved},
      {"127.0.0.1:99999", kErrorInvalidParameter},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(calls.Connect(root, c.server, 0, "u", "p", 0), NetHandle::Null) << c.server;
    EXPECT_EQ(calls.LastErrorCode(), c.code) << c.server;
  }
  // A null handle is reported as such, for a null parent as well as for a null connection.
  EXPECT_EQ(calls.Connect(NetHandle::Null, "127.0.0.1", 0, "u", "p", 0), NetHandle::Null);
  EXPECT_EQ(calls.LastErrorCode(), kErrorInvalidHandle);
  EXPECT_FALSE(calls.DeleteRemoteFile(NetHandle::Null, "x"));
  EXPECT_EQ(calls.LastErrorCode(), kErrorInvalidHandle);
  calls.CloseHandle(root);
}

// Asked on a fresh object without OpenRoot, so the check must not depend on a session.
TEST(InternetLayer, NetworkCheckSeesLoopback) {
  FtpInternetCalls calls;
  EXPECT_TRUE(calls.CheckNetwork());
}
