// Every connection of the FTP engine through a proxy: real ones from Debian's packages
// (microsocks for SOCKS5, tinyproxy for HTTP CONNECT) in front of a server that turns away
// anybody but them, and a scripted one for the answers that must fail, each with its code,
// what the proxy answered, and within the connect timeout.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <thread>

#include "ftp_client/ftp/ftp_internet_calls.h"
#include "ftp_client/layer/internet_error_codes.h"
#include "support/ftp_test_server.h"
#include "support/proxy_servers.h"
#include "support/scripted_proxy.h"
#include "support/temp_dir.h"
#include "support/test_certificates.h"
#include "support/test_files.h"
#include "support/test_sockets.h"

using namespace ftp_client;
using namespace ftp_client::layer;
using namespace ftp_client::ftp;

using std::chrono::milliseconds;
using test_support::FtpTestServer;
using test_support::PatternBytes;
using test_support::RealProxy;
using test_support::ReadWholeFile;
using test_support::ScriptedProxy;
using test_support::TempDir;
using test_support::TestAuthority;
using test_support::TestListener;
using test_support::WriteWholeFile;
namespace fs = std::filesystem;

namespace {

constexpr InternetTimeouts kTimeouts{milliseconds(2000), milliseconds(2000), milliseconds(2000)};
// A failure "at once" comes well within the connect timeout; one cut by it, within it and a
// margin for a loaded machine.
constexpr milliseconds kAtOnce = kTimeouts.connect / 2;
constexpr milliseconds kByTheConnectTimeout = kTimeouts.connect + milliseconds(700);
const RealProxy::Login kLogin{"proxyuser", "proxy-s3cret"};

// One connection of the engine, through `proxy`.
struct Client {
  explicit Client(const std::string& proxy, const TlsSettings& tls = {}) {
    calls.SetProxy(ReadProxySettings(proxy));
    calls.SetTls(tls);
    root = calls.OpenRoot("test");
  }
  ~Client() { calls.CloseHandle(root); }
  NetHandle Connect(const std::string& server, std::uint32_t flags = kFlagPassive) {
    return connection = calls.Connect(root, server, 0, "user", "secret", flags);
  }
  std::string Failure() { return calls.ErrorMessageText(calls.LastErrorCode()); }

  FtpInternetCalls calls{kTimeouts};
  NetHandle root = NetHandle::Null;
  NetHandle connection = NetHandle::Null;
};

// A whole file put in one call, and the folder listed: two data connections.
void PutAndList(Client& client, const fs::path& local, const std::string& remote) {
  ASSERT_TRUE(client.calls.PutFile(client.connection, local.string(), remote, kTransferTypeBinary))
      << client.Failure();
  FindData entry;
  // A pattern, so that the server lists the folder on a data connection (MLSD, not MLST).
  const NetHandle find = client.calls.FindFirstEntry(client.connection, remote + "*", entry, 0);
  ASSERT_NE(find, NetHandle::Null) << client.Failure();
  EXPECT_EQ(entry.cFileName, remote);
  client.calls.CloseHandle(find);
}

}  // namespace

class ProxyRouteTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    FtpTestServer::Options options;
    options.onlyFrom = test_support::kProxyOutboundAddress;
    server = std::make_unique<FtpTestServer>(options);
  }
  static void TearDownTestSuite() { server.reset(); }
  void SetUp() override {
    if (!RealProxy::Available(RealProxy::Kind::Socks5) || !RealProxy::Available(RealProxy::Kind::Http)) {
      GTEST_SKIP() << "needs microsocks and tinyproxy (scripts/install-deps.sh)";
    }
  }

  inline static std::unique_ptr<FtpTestServer> server;
  TempDir local;
};

TEST_F(ProxyRouteTest, ControlAndDataConnectionsGoThroughEveryKindOfProxy) {
  const fs::path file = local.path() / "export.csv";
  WriteWholeFile(file, PatternBytes(300000));
  // The server turns away a connection that does not come through a proxy.
  {
    Client direct("");
    EXPECT_EQ(direct.Connect(server->Address()), NetHandle::Null);
  }
  const struct {
    const char* name;
    RealProxy::Kind kind;
    bool login;
    const char* scheme;
    std::string server;
  } cases[] = {
      {"socks5 without a login", RealProxy::Kind::Socks5, false, "socks5", server->Address()},
      // The job resolves "localhost" and asks for each of its addresses in turn: ::1 is
      // refused (the server listens on 127.0.0.1 alone), 127.0.0.1 is not.
      {"socks5 with a login, the name resolved here", RealProxy::Kind::Socks5, true, "socks5",
       "localhost:" + std::to_string(server->Port())},
      {"socks5h with a login", RealProxy::Kind::Socks5, true, "socks5h", server->Address()},
      {"http without a login", RealProxy::Kind::Http, false, "http", server->Address()},
      {"http with Basic", RealProxy::Kind::Http, true, "http", server->Address()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RealProxy proxy(c.kind, c.login ? std::optional(kLogin) : std::nullopt);
    Client client(proxy.Url(c.scheme));
    ASSERT_NE(client.Connect(c.server), NetHandle::Null) << client.Failure();
    const std::string remote = std::string(c.scheme) + (c.login ? "-login" : "") + ".csv";
    PutAndList(client, file, remote);
    EXPECT_TRUE(ReadWholeFile(server->Root() / remote) == PatternBytes(300000));
    EXPECT_GE(proxy.Tunnels(), 3);  // the control connection and two data connections
  }
}

TEST_F(ProxyRouteTest, ActiveModeIsRefusedBeforeAnythingIsSent) {
  ScriptedProxy proxy(ScriptedProxy::Protocol::Socks5, ScriptedProxy::Answer::Stall);
  Client client(proxy.Url());
  EXPECT_EQ(client.Connect(server->Address(), 0), NetHandle::Null);
  EXPECT_EQ(client.calls.LastErrorCode(), kErrorInvalidParameter);
  EXPECT_EQ(proxy.Connections(), 0);
}

TEST_F(ProxyRouteTest, RealProxiesThatWantALoginRefuseAMissingOrWrongOne) {
  const RealProxy::Login wrong{kLogin.user, "wrong-password"};
  for (const auto kind : {RealProxy::Kind::Socks5, RealProxy::Kind::Http}) {
    RealProxy proxy(kind, kLogin);
    const std::string scheme = kind == RealProxy::Kind::Socks5 ? "socks5h" : "http";
    for (const auto& login : {std::optional<RealProxy::Login>(), std::optional(wrong)}) {
      SCOPED_TRACE(scheme + (login ? " with a wrong password" : " without a login"));
      Client client(proxy.Url(scheme, login));
      EXPECT_EQ(client.Connect(server->Address()), NetHandle::Null);
      EXPECT_EQ(client.calls.LastErrorCode(), kErrorProxyLoginRefused) << client.Failure();
      EXPECT_NE(client.Failure().find("(the proxy " + scheme + "://"), std::string::npos) << client.Failure();
      EXPECT_EQ(client.Failure().find(wrong.password), std::string::npos) << client.Failure();
    }
    EXPECT_EQ(proxy.Tunnels(), 0);
  }
}

// TLS inside the tunnel: the certificate is checked for the server's name, never the proxy's
// (both are on 127.0.0.1, and the certificates name "localhost" alone). Through tinyproxy:
// microsocks ends both directions of a tunnel at the first end of stream, and pyftpdlib then
// confirms TLS uploads cut short (81,920 of 100,000 bytes), which only a size check catches.
TEST_F(ProxyRouteTest, TlsGoesInsideTheTunnelCheckedForTheServersName) {
  TestAuthority authority;
  const fs::path file = local.path() / "export.csv";
  WriteWholeFile(file, PatternBytes(100000));
  RealProxy proxy(RealProxy::Kind::Http);
  for (const std::string name : {"localhost", "elsewhere.example"}) {
    SCOPED_TRACE(name);
    const auto certificate = authority.Issue(name, {"DNS:" + name});
    FtpTestServer::Options options;
    options.onlyFrom = test_support::kProxyOutboundAddress;
    options.tlsCertificate = certificate.certificate;
    options.tlsKey = certificate.key;
    FtpTestServer secure(options);
    Client client(proxy.Url("http"), TlsSettings{true, authority.Certificate()});
    const NetHandle connection = client.Connect("localhost:" + std::to_string(secure.Port()));
    if (name != "localhost") {
      EXPECT_EQ(connection, NetHandle::Null);
      EXPECT_EQ(client.calls.LastErrorCode(), kErrorCertificateNameInvalid) << client.Failure();
      continue;
    }
    ASSERT_NE(connection, NetHandle::Null) << client.Failure();
    EXPECT_NE(client.calls.SecurityText(connection).find("TLS"), std::string::npos);
    PutAndList(client, file, "secure.csv");
    EXPECT_TRUE(ReadWholeFile(secure.Root() / "secure.csv") == PatternBytes(100000));
  }
}

namespace {

struct HostileProxyCase {
  const char* name;
  ScriptedProxy::Protocol protocol;
  ScriptedProxy::Answer answer;
  std::uint32_t code;
  const char* answered;  // in the failure's message
  milliseconds bound;
};

using Protocol = ScriptedProxy::Protocol;
using Answer = ScriptedProxy::Answer;

const HostileProxyCase kHostileCases[] = {
    {"Socks5Refusal", Protocol::Socks5, Answer::Refusal, kErrorProxyRefused,
     "answered SOCKS5 reply 5 (connection refused)", kAtOnce},
    {"Socks5Stall", Protocol::Socks5, Answer::Stall, kErrorProxyUnreachable, "did not answer within the connect timeout",
     kByTheConnectTimeout},
    {"Socks5Trickle", Protocol::Socks5, Answer::Trickle, kErrorProxyUnreachable,
     "did not answer within the connect timeout", kByTheConnectTimeout},
    {"Socks5Garbage", Protocol::Socks5, Answer::Garbage, kErrorProxyUnreadable, "answered no SOCKS5 reply: 48 54",
     kAtOnce},
    {"Socks5LoginWanted", Protocol::Socks5, Answer::LoginWanted, kErrorProxyLoginRefused,
     "asks for a login, and none was given", kAtOnce},
    {"HttpRefusal", Protocol::Http, Answer::Refusal, kErrorProxyRefused, "answered 'HTTP/1.1 403 Forbidden'", kAtOnce},
    {"HttpStall", Protocol::Http, Answer::Stall, kErrorProxyUnreachable, "did not answer within the connect timeout",
     kByTheConnectTimeout},
    {"HttpTrickle", Protocol::Http, Answer::Trickle, kErrorProxyUnreachable,
     "did not answer within the connect timeout", kByTheConnectTimeout},
    {"HttpGarbage", Protocol::Http, Answer::Garbage, kErrorProxyUnreadable, "answered no HTTP reply: '2", kAtOnce},
    {"HttpEndless", Protocol::Http, Answer::Endless, kErrorProxyUnreadable,
     "answered more than 16384 bytes without ending its reply", kAtOnce},
    {"HttpLoginWanted", Protocol::Http, Answer::LoginWanted, kErrorProxyLoginRefused,
     "answered 'HTTP/1.1 407 Proxy Authentication Required': it asks for a login, and none was given", kAtOnce},
};

}  // namespace

class HostileProxy : public ::testing::TestWithParam<HostileProxyCase> {};

TEST_P(HostileProxy, IsAConnectionFailureOfItsOwnWithinTheConnectTimeout) {
  const HostileProxyCase& c = GetParam();
  TestListener target;  // where the tunnel would go: nobody may come here directly
  ScriptedProxy proxy(c.protocol, c.answer);
  Client client(proxy.Url());
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(client.Connect("127.0.0.1:" + std::to_string(target.Port())), NetHandle::Null);
  const auto took = std::chrono::duration_cast<milliseconds>(std::chrono::steady_clock::now() - start);
  EXPECT_EQ(client.calls.LastErrorCode(), c.code) << client.Failure();
  EXPECT_NE(client.Failure().find("(the proxy " + proxy.Url() + " " + c.answered), std::string::npos)
      << client.Failure();
  EXPECT_LT(took, c.bound);
  EXPECT_EQ(proxy.Connections(), 1);
  EXPECT_FALSE(target.Readable(milliseconds(0)));
}

INSTANTIATE_TEST_SUITE_P(Cases, HostileProxy, ::testing::ValuesIn(kHostileCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ProxyWaits, AStallIsCutShortByTheInterruptAndByTheDeadline) {
  TestListener target;
  ScriptedProxy proxy(Protocol::Socks5, Answer::Stall);
  const std::string server = "127.0.0.1:" + std::to_string(target.Port());
  {
    Client client(proxy.Url());
    std::atomic<bool> interrupt{false};
    client.calls.SetInterrupt(&interrupt);
    std::thread raise([&] {
      std::this_thread::sleep_for(milliseconds(300));
      interrupt = true;
    });
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(client.Connect(server), NetHandle::Null);
    raise.join();
    EXPECT_EQ(client.calls.LastErrorCode(), kErrorOperationCancelled);
    EXPECT_LT(std::chrono::steady_clock::now() - start, milliseconds(300) + kAtOnce / 2);
  }
  {
    Client client(proxy.Url());
    client.calls.SetDeadline(std::chrono::steady_clock::now() + milliseconds(300));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(client.Connect(server), NetHandle::Null);
    EXPECT_EQ(client.calls.LastErrorCode(), kErrorProxyUnreachable);
    EXPECT_LT(std::chrono::steady_clock::now() - start, milliseconds(300) + kAtOnce / 2);
  }
  EXPECT_FALSE(target.Readable(milliseconds(0)));
}

TEST(ProxyWaits, AProxyNobodyRunsIsUnreachable) {
  const std::uint16_t nobody = TestListener().Port();  // closed again at once
  Client client("socks5://127.0.0.1:" + std::to_string(nobody));
  EXPECT_EQ(client.Connect("127.0.0.1:21"), NetHandle::Null);
  EXPECT_EQ(client.calls.LastErrorCode(), kErrorProxyUnreachable);
  EXPECT_NE(client.Failure().find("could not be reached: it refused the connection"), std::string::npos)
      << client.Failure();
}
