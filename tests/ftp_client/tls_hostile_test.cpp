// Explicit TLS against servers and networks that try to talk the layer out of it: bytes
// slipped in before the handshake, another host's certificate on a data connection, names
// that only look right, trickled handshakes and replies, weak suites, unreadable trust
// files, certificates wrong in every way, renegotiation, cut-off data; implicit TLS against
// wrong certificates and servers that speak in clear, and servers that wait for a handshake
// the job does not know to make. Scripted servers with certificates made for the run.
#include <gtest/gtest.h>
#include <openssl/conf.h>
#include <openssl/ssl.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>
#include <unistd.h>

#include "ftp_client/layer/internet_error_codes.h"
#include "ftp_client/ftp/ftp_internet_calls.h"
#include "ftp_client/net/sockets.h"
#include "support/scripted_ftp_server.h"
#include "support/temp_dir.h"
#include "support/test_files.h"
#include "support/test_certificates.h"
#include "support/tls_layer_fixture.h"
#include "support/tls_test_server.h"

using namespace ftp_client::layer;
using namespace ftp_client::ftp;
using std::chrono::milliseconds;
using test_support::ScriptedConnection;
using test_support::ScriptedFtpServer;
using test_support::ServerTls;
using test_support::TestAuthority;
using test_support::Authority;
using test_support::RightCertificate;
using test_support::SecureLayer;
using test_support::ImplicitLogin;
using test_support::SecureLogin;
namespace fs = std::filesystem;

namespace {

constexpr InternetTimeouts kTimeouts = test_support::kTlsTestTimeouts;
// A refusal comes well within the reply timeout.
constexpr milliseconds kAtOnce = kTimeouts.reply / 2;
// What the job's own scheduling may add to a bound.
constexpr milliseconds kMargin{700};

bool SentAnyOf(const std::vector<std::string>& commands, const std::vector<std::string>& verbs) {
  for (const auto& command : commands) {
    for (const auto& verb : verbs) {
      if (command.rfind(verb, 0) == 0) return true;
    }
  }
  return false;
}

}  // namespace

// Replies that came in clear with the server's consent were never protected: a relay may
// have written them. Believing them once made a job report a delivery the server refused.
TEST(TlsHostile, BytesThatCameWithTheConsentFailTheConnectionAndNothingMoreIsSent) {
  ScriptedFtpServer server([](ScriptedConnection& c) {
    c.Reply("220 ready");
    c.Next();
    c.Send("234 Proceed with negotiation.\r\n331 Please specify the password.\r\n230 Login successful.\r\n"
           "200 PBSZ set to 0.\r\n200 PROT now Private.\r\n");
    c.WaitForClientToLeave(std::chrono::seconds(5));
  });
  SecureLayer layer;
  EXPECT_EQ(layer.Connect(server.Address()), NetHandle::Null);
  EXPECT_EQ(layer.calls.LastErrorCode(), kErrorTlsHandshake);
  EXPECT_EQ(server.Commands(), std::vector<std::string>{"AUTH TLS"});
}

// The data connection's handshake is finished, however slowly it comes, before anything is
// believed, and the library checks its certificate for the host too.
TEST(TlsHostile, ASlowDataHandshakeWithAnotherHostsCertificateIsRefused) {
  ServerTls control(RightCertificate());
  ServerTls other(Authority().Issue("other.example", {"DNS:other.example"}), {0, "", false});
  bool dataAccepted = true;
  auto server = std::make_unique<ScriptedFtpServer>([&](ScriptedConnection& c) {
    if (!SecureLogin(c, control)) return;
    c.OfferPassive();
    if (c.AnswerUntil("STOR").empty()) return;
    c.Reply("150 Ok to send data.");
    auto data = c.AcceptData();
    dataAccepted = other.Accept(data, milliseconds(2)) != nullptr;
    c.Reply("426 Failure writing network stream.");
    c.AnswerUntil("QUIT");
  });
  SecureLayer layer;
  const NetHandle connection = layer.Connect(server->Address());
  ASSERT_NE(connection, NetHandle::Null) << layer.calls.LastErrorCode();
  EXPECT_EQ(layer.calls.OpenFile(connection, "x.bin", kGenericWrite, kTransferTypeBinary), NetHandle::Null);
  EXPECT_EQ(layer.calls.LastErrorCode(), kErrorCertificateNameInvalid);
  layer.calls.CloseHandle(connection);
  server.reset();  // the script has ended
  EXPECT_FALSE(dataAccepted);
}

// RFC 6125: an IP host is named only by an IP address entry, a DNS host only by DNS
// entries; never by the common name, never by a partial wildcard.
TEST(TlsHostile, OnlyTheRightKindOfNameNamesTheHost) {
  struct Case {
    const char* what;
    std::string commonName;
    std::vector<std::string> names;
    const char* host;
    std::uint32_t code;  // 0: accepted
  } cases[] = {
      {"an IP address entry", "x", {"IP:127.0.0.1"}, "127.0.0.1", 0},
      {"a DNS entry", "x", {"DNS:localhost"}, "localhost", 0},
      {"the common name alone, an address", "127.0.0.1", {}, "127.0.0.1", kErrorCertificateNameInvalid},
      {"the common name alone, a DNS name", "localhost", {}, "localhost", kErrorCertificateNameInvalid},
      {"a DNS entry that spells the address", "x", {"DNS:127.0.0.1"}, "127.0.0.1", kErrorCertificateNameInvalid},
      {"a wildcard DNS entry for the address", "x", {"DNS:*.0.0.1"}, "127.0.0.1", kErrorCertificateNameInvalid},
      {"a partial wildcard", "x", {"DNS:local*"}, "localhost", kErrorCertificateNameInvalid},
  };
  for (const auto& c : cases) {
    ServerTls tls(Authority().Issue({c.commonName, c.names}));
    ScriptedFtpServer server([&](ScriptedConnection& s) {
      if (SecureLogin(s, tls)) s.AnswerUntil("QUIT");
    });
    SecureLayer layer;
    const NetHandle connection = layer.Connect(std::string(c.host) + ":" + std::to_string(server.Port()));
    EXPECT_EQ(connection != NetHandle::Null, c.code == 0) << c.what;
    if (c.code != 0) {
      EXPECT_EQ(layer.calls.LastErrorCode(), c.code) << c.what;
      EXPECT_FALSE(SentAnyOf(server.Commands(), {"USER", "PASS"})) << c.what;
    }
  }
}

// A server name goes out for DNS names only (RFC 6066, 3).
TEST(TlsHostile, AnAddressIsNeverSentAsAServerName) {
  for (const std::string host : {"127.0.0.1", "localhost"}) {
    ServerTls tls(RightCertificate());
    ScriptedFtpServer server([&](ScriptedConnection& c) {
      if (SecureLogin(c, tls)) c.AnswerUntil("QUIT");
    });
    SecureLayer layer;
    ASSERT_NE(layer.Connect(host + ":" + std::to_string(server.Port())), NetHandle::Null) << host;
    EXPECT_EQ(tls.LastServerName(), host == "localhost" ? "localhost" : "") << host;
  }
}

// Bytes trickled inside TLS never stretch a wait: a reply is bounded as a whole, a
// handshake as a whole.
TEST(TlsHostile, TrickledTlsEndsByTheReplyTimeout) {
  struct Case {
    const char* what;
    std::function<void(ScriptedConnection&, ServerTls&)> script;
  } cases[] = {
      {"a reply to USER, a byte every 200 ms",
       [](ScriptedConnection& c, ServerTls& tls) {
         c.Reply("220 ready");
         c.Next();
         c.Reply("234 Proceed with negotiation.");
         if (!c.StartTls(tls) || c.Next().empty()) return;
         c.Trickle("331 Please specify the password, slowly, very slowly.\r\n", milliseconds(200));
       }},
      {"the handshake, a byte every 30 ms",
       [](ScriptedConnection& c, ServerTls& tls) {
         c.Reply("220 ready");
         c.Next();
         c.Reply("234 Proceed with negotiation.");
         c.StartTls(tls, milliseconds(30));
       }},
  };
  for (const auto& c : cases) {
    ServerTls tls(RightCertificate());
    ScriptedFtpServer server([&](ScriptedConnection& s) { c.script(s, tls); });
    SecureLayer layer;
    EXPECT_EQ(layer.Connect(server.Address()), NetHandle::Null) << c.what;
    EXPECT_EQ(layer.calls.LastErrorCode(), kErrorTimeout) << c.what;
    EXPECT_LT(layer.took, kTimeouts.reply + kMargin) << c.what;
  }
}

// TLS 1.2 is the floor, and on it only key exchanges with forward secrecy.
TEST(TlsHostile, OldVersionsAndSuitesWithoutForwardSecrecyAreRefused) {
  TestAuthority::Request rsa{"x", {"IP:127.0.0.1"}};
  rsa.rsaKey = true;
  const auto certificate = Authority().Issue(rsa);
  const ServerTls::Options cases[] = {
      {TLS1_2_VERSION, "AES128-SHA:AES256-GCM-SHA384", true},  // RSA key exchange
      {TLS1_1_VERSION, "", true},
  };
  for (const auto& options : cases) {
    ServerTls tls(certificate, options);
    ScriptedFtpServer server([&](ScriptedConnection& c) {
      c.Reply("220 ready");
      c.Next();
      c.Reply("234 Proceed with negotiation.");
      c.StartTls(tls);
    });
    SecureLayer layer;
    EXPECT_EQ(layer.Connect(server.Address()), NetHandle::Null) << options.ciphers;
    EXPECT_EQ(layer.calls.LastErrorCode(), kErrorTlsHandshake) << options.ciphers;
  }
}

// The file of trusted certificates is read as every local file of the job: a regular file,
// never waited on, not larger than kMaxTrustFileBytes; anything else stops us before we connect.
TEST(TlsHostile, AnUnusableTrustFileStopsUsBeforeConnecting) {
  test_support::TempDir dir;
  const fs::path fifo = dir.path() / "fifo.pem";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const fs::path big = dir.path() / "big.pem";
  {
    std::ofstream out(big);
    const std::string authority = test_support::ReadWholeFile(Authority().Certificate());
    while (static_cast<std::size_t>(out.tellp()) <= kMaxTrustFileBytes) out << authority;
  }
  const fs::path garbage = dir.path() / "garbage.pem";
  std::ofstream(garbage) << "not a certificate\n";
  const fs::path empty = dir.path() / "empty.pem";
  std::ofstream{empty};
  // What follows a certificate and cannot be read may be the certificate that was meant.
  const std::string authority = test_support::ReadWholeFile(Authority().Certificate());
  const fs::path damagedAfter = dir.path() / "damaged-after.pem";
  std::ofstream(damagedAfter) << authority << "-----BEGIN CERTIFICATE-----\nMIIBdamaged\n-----END CERTIFICATE-----\n";
  const fs::path textAfter = dir.path() / "text-after.pem";
  std::ofstream(textAfter) << authority << "MIIB half a certificate pasted without its lines\n";
  const fs::path binaryAfter = dir.path() / "binary-after.pem";
  std::ofstream(binaryAfter) << authority << std::string("\x30\x82\x01\x0a\x00\x01", 6);
  for (const fs::path& trusted :
       {fifo, big, dir.path(), garbage, dir.path() / "missing.pem", empty, damagedAfter, textAfter, binaryAfter}) {
    ScriptedFtpServer server([](ScriptedConnection& c) { c.AnswerUntil("QUIT"); });
    SecureLayer layer(trusted.string());
    EXPECT_EQ(layer.Connect(server.Address()), NetHandle::Null) << trusted;
    EXPECT_EQ(layer.calls.LastErrorCode(), kErrorTrustedCertificatesUnreadable) << trusted;
    EXPECT_LT(layer.took, kAtOnce) << trusted;
    EXPECT_TRUE(server.Commands().empty()) << trusted;
  }
}

// What held before must keep holding: certificates wrong in every way, handshakes that go
// wrong, refusals; no login is ever sent outside TLS.
TEST(TlsHostile, CertificatesAndHandshakesThatMustFail) {
  TestAuthority stranger;
  TestAuthority::Request expired{"x", {"IP:127.0.0.1"}, std::chrono::hours(-48), std::chrono::hours(-24)};
  TestAuthority::Request notYet{"x", {"IP:127.0.0.1"}, std::chrono::hours(24), std::chrono::hours(48)};
  TestAuthority::Request clientOnly{"x", {"IP:127.0.0.1"}};
  clientOnly.clientOnly = true;
  TestAuthority::Request byNonAuthority{"x", {"IP:127.0.0.1"}};
  byNonAuthority.signedByNonAuthority = true;
  TestAuthority::Request longChain{"x", {"IP:127.0.0.1"}};
  longChain.intermediates = 300;
  struct Case {
    const char* what;
    TestAuthority::Issued certificate;
    std::vector<std::uint32_t> codes;
  } cases[] = {
      {"issued by an authority we do not trust", stranger.Issue("x", {"IP:127.0.0.1"}), {kErrorCertificateUntrusted}},
      {"expired", Authority().Issue(expired), {kErrorCertificateDateInvalid}},
      {"not yet valid", Authority().Issue(notYet), {kErrorCertificateDateInvalid}},
      {"for clients only", Authority().Issue(clientOnly), {kErrorCertificateUntrusted}},
      {"signed by a certificate that is no authority", Authority().Issue(byNonAuthority), {kErrorCertificateUntrusted}},
      {"another host's", Authority().Issue("other.example", {"DNS:other.example"}), {kErrorCertificateNameInvalid}},
      {"a chain of 300", Authority().Issue(longChain), {kErrorCertificateUntrusted, kErrorTlsHandshake}},
  };
  for (const auto& c : cases) {
    ServerTls tls(c.certificate);
    ScriptedFtpServer server([&](ScriptedConnection& s) {
      if (SecureLogin(s, tls)) s.AnswerUntil("QUIT");
    });
    SecureLayer layer;
    EXPECT_EQ(layer.Connect(server.Address()), NetHandle::Null) << c.what;
    EXPECT_NE(std::find(c.codes.begin(), c.codes.end(), layer.calls.LastErrorCode()), c.codes.end())
        << c.what << ": " << layer.calls.LastErrorCode();
    EXPECT_FALSE(SentAnyOf(server.Commands(), {"USER", "PASS"})) << c.what;
  }
}

TEST(TlsHostile, HandshakesAndRepliesThatGoWrong) {
  struct Case {
    const char* what;
    std::function<void(ScriptedConnection&)> afterConsent;
    std::uint32_t code;
  } cases[] = {
      {"garbage instead of a handshake", [](ScriptedConnection& c) { c.Send("HTTP/1.1 400 Bad Request\r\n\r\n"); },
       kErrorTlsHandshake},
      {"the connection closed instead", [](ScriptedConnection& c) { c.Close(); }, kErrorTlsHandshake},
      {"a stalled handshake", [](ScriptedConnection& c) { c.WaitForClientToLeave(std::chrono::seconds(5)); },
       kErrorTimeout},
  };
  for (const auto& c : cases) {
    ScriptedFtpServer server([&](ScriptedConnection& s) {
      s.Reply("220 ready");
      s.Next();
      s.Reply("234 Proceed with negotiation.");
      c.afterConsent(s);
    });
    SecureLayer layer;
    EXPECT_EQ(layer.Connect(server.Address()), NetHandle::Null) << c.what;
    EXPECT_EQ(layer.calls.LastErrorCode(), c.code) << c.what;
    EXPECT_LT(layer.took, kTimeouts.reply + kMargin) << c.what;
  }
  // Refusals of the protection level after the login.
  for (const std::string refused : {"PBSZ", "PROT"}) {
    ServerTls tls(RightCertificate());
    ScriptedFtpServer server([&](ScriptedConnection& c) {
      if (!SecureLogin(c, tls) || c.AnswerUntil(refused).empty()) return;
      c.Reply("534 Request denied for policy reasons.");
      c.AnswerUntil("QUIT");
    });
    SecureLayer layer;
    EXPECT_EQ(layer.Connect(server.Address()), NetHandle::Null) << refused;
    EXPECT_EQ(layer.calls.LastErrorCode(), kErrorExtendedError) << refused;
  }
}

// After PROT P every data connection is TLS: one in clear is no data.
TEST(TlsHostile, APlainDataConnectionAfterProtPIsRefused) {
  ServerTls control(RightCertificate());
  ScriptedFtpServer server([&](ScriptedConnection& c) {
    if (!SecureLogin(c, control)) return;
    auto data = c.StartRetrieve();
    if (!data) return;
    data->SendAll("plain bytes where a handshake belongs\r\n");
    c.Reply("226 Transfer complete.");
    c.AnswerUntil("QUIT");
  });
  SecureLayer layer;
  const NetHandle connection = layer.Connect(server.Address());
  ASSERT_NE(connection, NetHandle::Null);
  EXPECT_EQ(layer.calls.OpenFile(connection, "x.bin", kGenericRead, kTransferTypeBinary), NetHandle::Null);
  EXPECT_EQ(layer.calls.LastErrorCode(), kErrorTlsHandshake);
}

// A download or listing whose TLS stream is cut off without close_notify may be missing its
// end: it is no download.
TEST(TlsHostile, DataCutOffWithoutCloseNotifyIsALostConnection) {
  for (const std::string verb : {"RETR", "LIST"}) {
    ServerTls control(RightCertificate());
    ScriptedFtpServer server([&](ScriptedConnection& c) {
      if (!SecureLogin(c, control)) return;
      c.OfferPassive();
      if (c.AnswerUntil(verb).empty()) return;
      c.Reply("150 Here it comes.");
      auto data = c.AcceptData();
      auto stream = control.Accept(data);
      if (!stream) return;
      stream->Send("-rw-r--r--   1 u g   1000 Jan 15  2024 f.bin\r\n-rw-r--r--   1 u g   10");
      stream->Cut();
      c.Reply("226 Transfer complete.");
      c.AnswerUntil("QUIT");
    });
    SecureLayer layer;
    const NetHandle connection = layer.Connect(server.Address());
    ASSERT_NE(connection, NetHandle::Null) << verb;
    std::uint32_t code = 0;
    if (verb == "RETR") {
      const NetHandle file = layer.calls.OpenFile(connection, "f.bin", kGenericRead, kTransferTypeBinary);
      ASSERT_NE(file, NetHandle::Null);
      char buffer[4096];
      std::uint32_t read = 0;
      while (layer.calls.ReadFile(file, buffer, sizeof buffer, read) && read > 0) {
      }
      code = layer.calls.LastErrorCode();
    } else {
      FindData entry;
      const NetHandle find = layer.calls.FindFirstEntry(connection, "*", entry, 0);
      if (find != NetHandle::Null) {
        while (layer.calls.FindNextEntry(find, entry)) {
        }
      }
      code = layer.calls.LastErrorCode();
    }
    EXPECT_EQ(code, kErrorConnectionAborted) << verb;
  }
}

// A server that asks for a new handshake in the middle of a session does not get one.
TEST(TlsHostile, RenegotiationIsRefused) {
  ServerTls tls(RightCertificate(), {TLS1_2_VERSION, "", true});
  bool renegotiated = true;
  auto server = std::make_unique<ScriptedFtpServer>([&](ScriptedConnection& c) {
    if (!SecureLogin(c, tls) || c.AnswerUntil("CWD").empty()) return;
    renegotiated = c.Tls()->Renegotiate();
    c.Reply("250 Directory successfully changed.");
    c.AnswerUntil("QUIT");
  });
  SecureLayer layer;
  const NetHandle connection = layer.Connect(server->Address());
  ASSERT_NE(connection, NetHandle::Null);
  layer.calls.SetCurrentFolder(connection, "/in");
  layer.calls.CloseHandle(connection);
  server.reset();  // the script has ended
  EXPECT_FALSE(renegotiated);
}

// A server that floods records which carry no data (TLS 1.3 key updates, TLS 1.2 requests
// for a new handshake) once kept one read inside the TLS library, a CPU flat out, for as
// long as it kept sending: every such record now comes back to the wait, whose end holds.
TEST(TlsHostile, FloodsOfRecordsWithoutDataEndByTheReplyTimeout) {
  using Record = test_support::ServerTlsStream::PostHandshake;
  struct Case {
    const char* what;
    ServerTls::Options options;
    Record record;
  } cases[] = {
      {"TLS 1.3 key updates", {TLS1_3_VERSION, "", true}, Record::KeyUpdate},
      {"TLS 1.2 hello requests", {TLS1_2_VERSION, "", true}, Record::HelloRequest},
  };
  for (const auto& c : cases) {
    ServerTls tls(RightCertificate(), c.options);
    ScriptedFtpServer server([&](ScriptedConnection& s) {
      if (!SecureLogin(s, tls) || s.AnswerUntil("CWD").empty()) return;
      s.Tls()->Flood(c.record, kTimeouts.reply * 4);
    });
    SecureLayer layer;
    const NetHandle connection = layer.Connect(server.Address());
    ASSERT_NE(connection, NetHandle::Null) << c.what;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(layer.calls.SetCurrentFolder(connection, "/in")) << c.what;
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(layer.calls.LastErrorCode(), kErrorTimeout) << c.what;
    EXPECT_LT(took, kTimeouts.reply + kMargin) << c.what;
  }
}

// The address connected to is the address whose name is checked: an IPv4 address in a
// form of its own (octal parts, parts left out) is read once, and the certificate must
// name the address it was read as; no such form is sent as a server name or checked as one.
TEST(TlsHostile, AnAddressInAnOddFormIsCheckedAsTheAddressConnectedTo) {
  struct Case {
    const char* host;
    std::vector<std::string> names;
    std::uint32_t code;  // 0: accepted
  } cases[] = {
      {"0177.0.0.1", {"IP:127.0.0.1"}, 0},
      {"0177.0.0.1", {"IP:177.0.0.1"}, kErrorCertificateNameInvalid},
      {"127.1", {"IP:127.0.0.1"}, 0},
      {"127.1", {"DNS:127.1"}, kErrorCertificateNameInvalid},
  };
  for (const auto& c : cases) {
    ServerTls tls(Authority().Issue("x", c.names));
    ScriptedFtpServer server([&](ScriptedConnection& s) {
      if (SecureLogin(s, tls)) s.AnswerUntil("QUIT");
    });
    SecureLayer layer;
    const NetHandle connection = layer.Connect(std::string(c.host) + ":" + std::to_string(server.Port()));
    EXPECT_EQ(connection != NetHandle::Null, c.code == 0) << c.host << " " << c.names[0];
    if (c.code != 0) {
      EXPECT_EQ(layer.calls.LastErrorCode(), c.code) << c.host << " " << c.names[0];
    }
    EXPECT_EQ(tls.LastServerName(), "") << c.host;
  }
}

// The floor of key strength is ours, not the one OpenSSL was built or configured with: here
// the process's OpenSSL is set to level 1 (what a plain build of OpenSSL gives, as the
// Windows cross-build's did), which takes RSA-1024 certificates and 1024-bit DHE.
TEST(TlsHostile, WeakKeysAreRefusedWhateverTheLibrarysOwnFloor) {
  test_support::TempDir dir;
  const fs::path lenient = dir.path() / "level1.cnf";
  std::ofstream(lenient) << "openssl_conf = init\n[init]\nssl_conf = ssl\n[ssl]\nsystem_default = level1\n"
                            "[level1]\nCipherString = DEFAULT:@SECLEVEL=1\n";
  // The library reads the system's configuration once, when it starts, and that would take
  // the place of one loaded before: started first, the lenient one is what stays in force.
  ASSERT_EQ(OPENSSL_init_ssl(OPENSSL_INIT_LOAD_CONFIG, nullptr), 1);
  ASSERT_EQ(CONF_modules_load_file(lenient.c_str(), nullptr, 0), 1);
  SSL_CTX* plain = SSL_CTX_new(TLS_client_method());
  ASSERT_NE(plain, nullptr);
  const int floor = SSL_CTX_get_security_level(plain);
  SSL_CTX_free(plain);
  ASSERT_EQ(floor, 1) << "the process's OpenSSL did not take the lenient configuration";
  TestAuthority::Request rsa1024{"x", {"IP:127.0.0.1"}};
  rsa1024.rsaKey = true;
  rsa1024.rsaBits = 1024;
  TestAuthority::Request rsa2048{"x", {"IP:127.0.0.1"}};
  rsa2048.rsaKey = true;
  struct Case {
    const char* what;
    TestAuthority::Issued certificate;
    ServerTls::Options options;
    std::uint32_t code;
  } cases[] = {
      {"an RSA-1024 certificate", Authority().Issue(rsa1024), {}, kErrorCertificateUntrusted},
      {"DHE over 1024 bits", Authority().Issue(rsa2048), {TLS1_2_VERSION, "DHE-RSA-AES128-GCM-SHA256", true, 1024},
       kErrorTlsHandshake},
  };
  for (const auto& c : cases) {
    ServerTls tls(c.certificate, c.options);
    ScriptedFtpServer server([&](ScriptedConnection& s) {
      if (SecureLogin(s, tls)) s.AnswerUntil("QUIT");
    });
    SecureLayer layer;
    EXPECT_EQ(layer.Connect(server.Address()), NetHandle::Null) << c.what;
    EXPECT_EQ(layer.calls.LastErrorCode(), c.code) << c.what;
    EXPECT_FALSE(SentAnyOf(server.Commands(), {"USER", "PASS"})) << c.what;
  }
  // Back to the system's own configuration for whatever runs next in this process.
  CONF_modules_unload(1);
  CONF_modules_load_file(nullptr, nullptr, 0);
}

// Implicit TLS: the handshake is the first thing on the connection, the greeting comes
// inside it, AUTH TLS is never sent, and the certificate is judged as for explicit TLS, with
// the same codes and nothing of the login sent to a server that fails.
TEST(TlsImplicit, TheGreetingComesInsideTlsAndTheCertificateIsCheckedAsForExplicitTls) {
  TestAuthority stranger;
  TestAuthority::Request expired{"x", {"IP:127.0.0.1"}, std::chrono::hours(-48), std::chrono::hours(-24)};
  struct Case {
    const char* what;
    TestAuthority::Issued certificate;
    std::uint32_t code;  // 0: accepted
  } cases[] = {
      {"the right certificate", RightCertificate(), 0},
      {"issued by an authority we do not trust", stranger.Issue("x", {"IP:127.0.0.1"}), kErrorCertificateUntrusted},
      {"another host's", Authority().Issue("other.example", {"DNS:other.example"}), kErrorCertificateNameInvalid},
      {"expired", Authority().Issue(expired), kErrorCertificateDateInvalid},
  };
  for (const auto& c : cases) {
    ServerTls tls(c.certificate);
    ScriptedFtpServer server([&](ScriptedConnection& s) {
      if (ImplicitLogin(s, tls)) s.AnswerUntil("QUIT");
    });
    SecureLayer layer(Authority().Certificate(), kTimeouts, true);
    const NetHandle connection = layer.Connect(server.Address());
    if (c.code != 0) {
      EXPECT_EQ(connection, NetHandle::Null) << c.what;
      EXPECT_EQ(layer.calls.LastErrorCode(), c.code) << c.what;
      EXPECT_TRUE(server.Commands().empty()) << c.what;
      continue;
    }
    ASSERT_NE(connection, NetHandle::Null) << layer.calls.LastErrorCode();
    EXPECT_EQ(layer.calls.SecurityText(connection).rfind("TLSv1.", 0), 0u);
    layer.calls.CloseHandle(connection);
    const std::vector<std::string> expected = {"USER user", "PASS secret", "PBSZ 0", "PROT P", "QUIT"};
    EXPECT_EQ(server.Commands(), expected);
  }
}

// A server that greets in clear is no implicit FTPS server: the handshake fails as soon as
// its greeting arrives, whatever the timeouts, and nothing of the login goes out.
TEST(TlsImplicit, AServerThatSpeaksInClearFailsTheHandshakeAtOnce) {
  ScriptedFtpServer server([](ScriptedConnection& c) {
    c.Reply("220 plain server");
    c.WaitForClientToLeave(std::chrono::seconds(5));
  });
  SecureLayer layer(Authority().Certificate(), kTimeouts, true);
  EXPECT_EQ(layer.Connect(server.Address()), NetHandle::Null);
  EXPECT_EQ(layer.calls.LastErrorCode(), kErrorTlsHandshake);
  EXPECT_LT(layer.took, kAtOnce);
  EXPECT_TRUE(server.Commands().empty());
}

// Without a port in the server text, implicit FTPS goes to port 990. A loopback address of
// this process's own keeps port 990 there out of other runs' way.
TEST(TlsImplicit, WithoutAPortTheServerIsReachedOnPort990) {
  namespace net = ftp_client::net;
  const std::string host = "127.99." + std::to_string((getpid() >> 8) % 250 + 1) + "." + std::to_string(getpid() % 250 + 1);
  net::SocketHandle listener = net::kNoSocket;
  try {
    listener = net::Listen(*net::ParseIpAddress(host, 990), 1);
  } catch (const InternetFailure&) {
    GTEST_SKIP() << "port 990 needs root";
  }
  ServerTls tls(Authority().Issue("x", {"IP:" + host}));
  std::vector<std::string> transcript;
  std::mutex mutex;
  std::thread server([&] {
    net::Endpoint peer;
    for (int slice = 0; slice < 50; ++slice) {
      if (!net::SocketReady(listener, true, false, milliseconds(100))) continue;
      if (const auto accepted = net::AcceptArrived(listener, peer)) {
        ScriptedConnection c(test_support::TestSocket(*accepted), transcript, mutex);
        if (ImplicitLogin(c, tls)) c.AnswerUntil("QUIT");
        return;
      }
    }
  });
  SecureLayer layer(Authority().Certificate(), kTimeouts, true);
  const NetHandle connection = layer.Connect(host);
  EXPECT_NE(connection, NetHandle::Null) << layer.calls.LastErrorCode();
  layer.calls.CloseHandle(connection);
  server.join();
  net::CloseSocket(listener);
  EXPECT_FALSE(transcript.empty());
}

// A job that does not know the server expects TLS from the first byte waits for a greeting
// that never comes. When not one byte came for the whole reply timeout, the message says
// what the server may be waiting for; a server that said something, a wait the job's
// deadline cut short, or a silence inside TLS gets no such guess.
TEST(TlsImplicit, OnlyAServerSilentForTheWholeReplyTimeoutIsSaidToMayExpectImplicitTls) {
  const std::string guess = " (the server sent no greeting: it may expect implicit TLS, [T=3])";
  ServerTls tls(RightCertificate());
  const auto waitsForAHandshake = [&](ScriptedConnection& c) {
    if (c.StartTls(tls)) c.WaitForClientToLeave(std::chrono::seconds(5));
  };
  struct Case {
    const char* what;
    TlsSettings settings;
    std::function<void(ScriptedConnection&)> script;
    bool deadlineFirst;  // the job's deadline before the reply timeout
    bool guessed;
  } cases[] = {
      {"plain FTP, a server that waits for a handshake", {}, waitsForAHandshake, false, true},
      {"explicit TLS, a server that waits for a handshake", {true, Authority().Certificate()}, waitsForAHandshake,
       false, true},
      {"plain FTP, part of a greeting",
       {},
       [](ScriptedConnection& c) {
         c.Send("22");
         c.WaitForClientToLeave(std::chrono::seconds(5));
       },
       false, false},
      {"plain FTP, the job's deadline first", {}, waitsForAHandshake, true, false},
      {"implicit TLS, no greeting inside it", {true, Authority().Certificate(), true}, waitsForAHandshake, false,
       false},
  };
  for (const auto& c : cases) {
    ScriptedFtpServer server(c.script);
    FtpInternetCalls calls(kTimeouts);
    calls.SetTls(c.settings);
    if (c.deadlineFirst) calls.SetDeadline(std::chrono::steady_clock::now() + kTimeouts.reply / 2);
    const NetHandle root = calls.OpenRoot("test");
    EXPECT_EQ(calls.Connect(root, server.Address(), 0, "user", "secret", kFlagPassive), NetHandle::Null) << c.what;
    EXPECT_EQ(calls.LastErrorCode(), kErrorTimeout) << c.what;
    EXPECT_EQ(calls.ErrorMessageText(calls.LastErrorCode()),
              InternetErrorText(kErrorTimeout) + (c.guessed ? guess : ""))
        << c.what;
    calls.CloseHandle(root);
    EXPECT_FALSE(SentAnyOf(server.Commands(), {"USER", "PASS"})) << c.what;
  }
}
