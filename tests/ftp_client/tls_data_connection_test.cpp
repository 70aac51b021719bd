// The data connections of explicit TLS, seen from the server's side: only the server of the
// control connection gets the file (a data connection must resume the control connection's
// session or show its very certificate), and only an upload that finished ends with TLS's
// own end (close_notify), so that a server never takes a cut-off upload for a whole one.
#include <gtest/gtest.h>


#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "ftp_client/layer/internet_error_codes.h"
#include "support/scripted_ftp_server.h"
#include "support/test_files.h"
#include "support/tls_layer_fixture.h"
#include "support/tls_test_server.h"

using namespace ftp_client::layer;
using std::chrono::milliseconds;
using test_support::Authority;
using test_support::RightCertificate;
using test_support::ScriptedConnection;
using test_support::ScriptedFtpServer;
using test_support::SecureLayer;
using test_support::SecureLogin;
using test_support::ServerTls;
using test_support::TestSocket;

namespace {

const std::string kFile = test_support::PatternBytes(300000);

// Answers until EPRT, accepts it and returns the port the client listens on (0 when the
// client went away).
std::uint16_t TakeActivePort(ScriptedConnection& c) {
  const std::string eprt = c.AnswerUntil("EPRT");
  if (eprt.empty()) return 0;
  c.Reply("200 EPRT command successful.");
  // "EPRT |1|127.0.0.1|40123|"
  const auto end = eprt.rfind('|');
  const auto begin = eprt.rfind('|', end - 1);
  return static_cast<std::uint16_t>(std::stoi(eprt.substr(begin + 1, end - begin - 1)));
}

TestSocket ConnectTo(std::uint16_t port) {
  TestSocket socket = TestSocket::ConnectTo(port);
  socket.SetReceiveTimeout(std::chrono::seconds(5));
  return socket;
}

// Sends the whole file through a remote file of the layer; the layer's result.
bool Upload(SecureLayer& layer, NetHandle connection) {
  const NetHandle file = layer.calls.OpenFile(connection, "x.bin", kGenericWrite, kTransferTypeBinary);
  if (file == NetHandle::Null) return false;
  std::uint32_t written = 0;
  for (std::size_t at = 0; at < kFile.size(); at += 24576) {
    const auto size = static_cast<std::uint32_t>(std::min<std::size_t>(24576, kFile.size() - at));
    if (!layer.calls.WriteFile(file, kFile.data() + at, size, written)) return false;
  }
  return layer.calls.CloseHandle(file);
}

}  // namespace

// The same authority, the same name, another key: a different server (or a process on the
// server's host that reached the job's listening port first, without reading the EPRT that
// went inside TLS) gets no byte of the file, and the upload fails as untrusted.
TEST(TlsDataConnection, OnlyTheControlConnectionsServerGetsTheFile) {
  const auto otherKey = Authority().Issue("127.0.0.1", {"IP:127.0.0.1", "DNS:localhost"});
  struct Case {
    const char* what;
    bool passive;
    bool thief;                // connects to the job's port before the server does
    bool sameCertificate;      // the data server shows the control connection's certificate
    std::uint32_t code;        // 0: delivered
  } cases[] = {
      {"passive, another key", true, false, false, kErrorCertificateUntrusted},
      {"active, another key", false, false, false, kErrorCertificateUntrusted},
      {"active, a thief first", false, true, false, kErrorCertificateUntrusted},
      {"passive, the same certificate without resumption", true, false, true, 0},
  };
  for (const auto& c : cases) {
    ServerTls control(RightCertificate());
    ServerTls data(c.sameCertificate ? RightCertificate() : otherKey, {0, "", false});
    std::optional<std::string> received;
    auto server = std::make_unique<ScriptedFtpServer>([&](ScriptedConnection& s) {
      if (!SecureLogin(s, control)) return;
      std::uint16_t port = 0;
      if (c.passive) {
        s.OfferPassive();
      } else if ((port = TakeActivePort(s)) == 0) {
        return;
      }
      if (s.AnswerUntil("STOR").empty()) return;
      TestSocket thief;
      if (c.thief) thief = ConnectTo(port);
      s.Reply("150 Ok to send data.");
      TestSocket socket = c.passive ? s.AcceptData() : c.thief ? thief : ConnectTo(port);
      std::optional<TestSocket> honest;
      if (c.thief) honest = ConnectTo(port);
      if (auto stream = data.Accept(socket)) received = stream->ReceiveAll();
      s.Reply("226 Transfer complete.");
      s.AnswerUntil("QUIT");
    });
    SecureLayer layer;
    const NetHandle connection = layer.Connect(server->Address(), c.passive);
    ASSERT_NE(connection, NetHandle::Null) << c.what << ": " << layer.calls.LastErrorCode();
    EXPECT_EQ(Upload(layer, connection), c.code == 0) << c.what;
    if (c.code != 0) {
      EXPECT_EQ(layer.calls.LastErrorCode(), c.code) << c.what;
    }
    layer.calls.CloseHandle(connection);
    server.reset();  // the script has ended
    if (c.code == 0) {
      EXPECT_TRUE(received == kFile) << c.what;
    } else {
      EXPECT_EQ(received.value_or("").size(), 0u) << c.what;
    }
  }
}

// An upload cut short (the watchdog or a request to stop abandons it, a write fails, the
// connection is closed under it) ends without close_notify: the server sees a connection
// cut off, never a whole file. One that finished ends in good order.
TEST(TlsDataConnection, OnlyAnUploadThatFinishedEndsInGoodOrder) {
  struct Case {
    const char* what;
    bool serverReads;  // false: the server takes nothing until the client has given up
    std::function<void(SecureLayer&, NetHandle connection, NetHandle file)> end;
    bool goodOrder;
  } cases[] = {
      {"finished", true, [](SecureLayer& l, NetHandle, NetHandle file) { EXPECT_TRUE(l.calls.CloseHandle(file)); },
       true},
      {"abandoned", true, [](SecureLayer& l, NetHandle, NetHandle file) { EXPECT_TRUE(l.calls.AbortTransfer(file)); },
       false},
      {"the connection closed under it", true,
       [](SecureLayer& l, NetHandle connection, NetHandle) { l.calls.CloseHandle(connection); }, false},
      {"a write that timed out", false,
       [](SecureLayer& l, NetHandle, NetHandle file) {
         const std::string block(1 << 20, 'x');
         std::uint32_t written = 0;
         bool failed = false;
         for (int i = 0; i < 64 && !failed; ++i) {
           failed = !l.calls.WriteFile(file, block.data(), static_cast<std::uint32_t>(block.size()), written);
         }
         EXPECT_TRUE(failed);
         EXPECT_EQ(l.calls.LastErrorCode(), kErrorTimeout);
       },
       false},
  };
  constexpr InternetTimeouts kShortData{milliseconds(2000), milliseconds(1000), milliseconds(300)};
  for (const auto& c : cases) {
    ServerTls control(RightCertificate());
    std::optional<bool> goodOrder;
    std::atomic<bool> tookSome{false};
    auto server = std::make_unique<ScriptedFtpServer>([&](ScriptedConnection& s) {
      if (!SecureLogin(s, control)) return;
      s.OfferPassive();
      if (s.AnswerUntil("STOR").empty()) return;
      s.Reply("150 Ok to send data.");
      auto socket = s.AcceptData();
      auto stream = control.Accept(socket);
      if (!stream) return;
      if (!c.serverReads) std::this_thread::sleep_for(kShortData.data * 4);
      tookSome = !stream->Receive().empty();
      stream->ReceiveAll();
      goodOrder = stream->PeerEndedInGoodOrder();
      s.Reply("226 Transfer complete.");
      s.AnswerUntil("QUIT");
    });
    SecureLayer layer(Authority().Certificate(), kShortData);
    const NetHandle connection = layer.Connect(server->Address());
    ASSERT_NE(connection, NetHandle::Null) << c.what;
    const NetHandle file = layer.calls.OpenFile(connection, "x.bin", kGenericWrite, kTransferTypeBinary);
    ASSERT_NE(file, NetHandle::Null) << c.what << ": " << layer.calls.LastErrorCode();
    std::uint32_t written = 0;
    ASSERT_TRUE(layer.calls.WriteFile(file, kFile.data(), 24576, written)) << c.what;
    // The server has the stream in hand before it is ended (a reset could beat the handshake).
    for (int i = 0; i < 500 && c.serverReads && !tookSome; ++i) std::this_thread::sleep_for(milliseconds(10));
    c.end(layer, connection, file);
    layer.calls.CloseHandle(connection);
    server.reset();  // the script has ended
    EXPECT_EQ(goodOrder, std::optional<bool>(c.goodOrder)) << c.what;
  }
}
