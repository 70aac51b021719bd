// The proxy handshakes as bytes: what is sent, and the proxy's answers fed whole or a byte at
// a time, never taken past their end (the server's first bytes stay for the tunnel).
#include "ftp_client/parse/proxy_handshake.h"

#include <gtest/gtest.h>

#include <string>

using namespace ftp_client::parse;
using Status = ProxyHandshake::Status;

namespace {

using namespace std::string_literals;

constexpr std::size_t kMaxAnswer = 1024;
const TunnelTarget kName{"ftp.example.com", {}, 21};
const TunnelTarget kIpv4{"192.0.2.1", "\xc0\x00\x02\x01"s, 2121};
const TunnelTarget kIpv6{"2001:db8::1", "\x20\x01\x0d\xb8" + std::string(11, '\0') + "\x01", 990};
const ProxyLogin kLogin{"proxyuser", "s3cret"};

// Feeds `answer` in pieces of `piece` bytes, sending on when the handshake asks: what it
// sent after the first request, and how many bytes of the answer it took.
std::size_t Answer(ProxyHandshake& handshake, const std::string& answer, std::size_t piece, std::string* sent = nullptr) {
  std::size_t at = 0;
  while (at < answer.size() && handshake.State() == Status::Waiting) {
    const std::size_t taken = handshake.Feed(std::string_view(answer).substr(at, std::min(piece, answer.size() - at)));
    if (taken == 0) break;
    at += taken;
    const std::string out = handshake.TakeOutgoing();
    if (sent != nullptr) *sent += out;
  }
  return at;
}

}  // namespace

TEST(Socks5Handshake, OpensATunnelToANameAnAddressOrAnIpv6Address) {
  const std::string reply = "\x05\x00\x00\x01\x7f\x00\x00\x03\x9c\x40"s;
  const struct {
    TunnelTarget target;
    std::string request;
  } cases[] = {
      {kName, "\x05\x01\x00\x03\x0f"s + "ftp.example.com" + "\x00\x15"s},
      {kIpv4, "\x05\x01\x00\x01\xc0\x00\x02\x01\x08\x49"s},
      {kIpv6, "\x05\x01\x00\x04"s + kIpv6.addressBytes + "\x03\xde"s},
  };
  for (const auto& c : cases) {
    for (const std::size_t piece : {std::size_t{1}, std::size_t{100}}) {
      SCOPED_TRACE(c.target.host + " in pieces of " + std::to_string(piece));
      const auto handshake = Socks5Handshake(c.target, std::nullopt);
      EXPECT_EQ(handshake->TakeOutgoing(), "\x05\x01\x00"s);
      std::string sent;
      // The server's greeting follows the reply in the same bytes: it is not taken.
      const std::string answer = "\x05\x00"s + reply + "220 ready\r\n";
      EXPECT_EQ(Answer(*handshake, answer, piece, &sent), answer.size() - 11);
      EXPECT_EQ(sent, c.request);
      EXPECT_EQ(handshake->State(), Status::Open);
      EXPECT_EQ(handshake->Detail(), "");
    }
  }
}

TEST(Socks5Handshake, LogsInWithUsernameAndPasswordWhenTheProxyAsks) {
  const auto handshake = Socks5Handshake(kName, kLogin);
  EXPECT_EQ(handshake->TakeOutgoing(), "\x05\x02\x00\x02"s);
  std::string sent;
  const std::string answer = "\x05\x02\x01\x00\x05\x00\x00\x03\x04host\x00\x15"s;
  EXPECT_EQ(Answer(*handshake, answer, 3, &sent), answer.size());
  EXPECT_EQ(sent, "\x01\x09proxyuser\x06s3cret\x05\x01\x00\x03\x0f"s + "ftp.example.com" + "\x00\x15"s);
  EXPECT_EQ(handshake->State(), Status::Open);
}

TEST(Socks5Handshake, AnswersThatFailSayWhatTheProxyAnswered) {
  const struct {
    const char* name;
    std::optional<ProxyLogin> login;
    std::string answer;
    Status status;
    std::string detail;
  } cases[] = {
      {"a refusal", std::nullopt, "\x05\x00\x05\x05\x00\x01"s, Status::Refused,
       "answered SOCKS5 reply 5 (connection refused)"},
      {"a ruleset", std::nullopt, "\x05\x00\x05\x02\x00\x01"s, Status::Refused,
       "answered SOCKS5 reply 2 (connection not allowed by ruleset)"},
      {"an unassigned reply", std::nullopt, "\x05\x00\x05\x63\x00\x01"s, Status::Refused,
       "answered SOCKS5 reply 99 (unassigned)"},
      {"a login wanted, none given", std::nullopt, "\x05\xff"s, Status::LoginRefused,
       "asks for a login, and none was given"},
      {"no method taken", kLogin, "\x05\xff"s, Status::LoginRefused,
       "accepts neither no login nor the login of 'proxyuser'"},
      {"the login refused", kLogin, "\x05\x02\x01\x01"s, Status::LoginRefused,
       "refused the login of 'proxyuser' (status 1)"},
      {"a method not offered", std::nullopt, "\x05\x02"s, Status::Unreadable,
       "chose a login method that was not offered: 05 02"},
      {"an HTTP answer", std::nullopt, "HTTP/1.1 400 Bad Request\r\n"s, Status::Unreadable,
       "answered no SOCKS5 reply: 48 54"},
      {"SOCKS4's reply", std::nullopt, "\x05\x00\x00\x5a\x00\x00"s, Status::Unreadable,
       "answered no SOCKS5 reply: 00 5a 00 00"},
      {"an unknown address type", std::nullopt, "\x05\x00\x05\x00\x00\x07"s, Status::Unreadable,
       "answered a SOCKS5 reply of an unknown address type: 05 00 00 07"},
      {"a garbled login reply", kLogin, "\x05\x02\x05\x00"s, Status::Unreadable,
       "answered no SOCKS5 login reply: 05 00"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto handshake = Socks5Handshake(kName, c.login);
    handshake->TakeOutgoing();
    Answer(*handshake, c.answer + "more", 1);
    EXPECT_EQ(handshake->State(), c.status);
    EXPECT_EQ(handshake->Detail(), c.detail);
    EXPECT_EQ(handshake->Feed("\x05\x00"), 0u);  // nothing more is taken after a failure
  }
}

TEST(HttpConnectHandshake, AsksForTheServerAndLogsInWithBasic) {
  EXPECT_EQ(HttpConnectHandshake(kName, std::nullopt, kMaxAnswer)->TakeOutgoing(),
            "CONNECT ftp.example.com:21 HTTP/1.1\r\nHost: ftp.example.com:21\r\n\r\n");
  EXPECT_EQ(HttpConnectHandshake(kIpv6, kLogin, kMaxAnswer)->TakeOutgoing(),
            "CONNECT [2001:db8::1]:990 HTTP/1.1\r\nHost: [2001:db8::1]:990\r\n"
            "Proxy-Authorization: Basic cHJveHl1c2VyOnMzY3JldA==\r\n\r\n");
}

TEST(HttpConnectHandshake, ATunnelOpensAtTheEndOfASuccessfulHeadAndNotAByteLater) {
  const std::string heads[] = {
      "HTTP/1.1 200 Connection established\r\nProxy-Agent: test\r\n\r\n",
      "HTTP/1.0 200\n\n",
      // An interim answer first; a 2xx answer's Content-Length means nothing (RFC 9110, 9.3.6).
      "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 12\r\n\r\n",
  };
  for (const auto& head : heads) {
    for (const std::size_t piece : {std::size_t{1}, std::size_t{7}, std::size_t{4096}}) {
      SCOPED_TRACE(head);
      const auto handshake = HttpConnectHandshake(kName, std::nullopt, kMaxAnswer);
      EXPECT_EQ(Answer(*handshake, head + "220 ready\r\n", piece), head.size());
      EXPECT_EQ(handshake->State(), Status::Open);
    }
  }
}

TEST(HttpConnectHandshake, AnswersThatFailSayWhatTheProxyAnswered) {
  const std::string longReason(300, 'x');
  const struct {
    const char* name;
    std::optional<ProxyLogin> login;
    std::string answer;
    Status status;
    std::string detail;
  } cases[] = {
      {"forbidden", std::nullopt, "HTTP/1.1 403 Forbidden\r\n\r\n", Status::Refused, "answered 'HTTP/1.1 403 Forbidden'"},
      {"a bad gateway", std::nullopt, "HTTP/1.1 502 Bad Gateway\r\nContent-Length: 3\r\n\r\nbad", Status::Refused,
       "answered 'HTTP/1.1 502 Bad Gateway'"},
      {"a login wanted", std::nullopt, "HTTP/1.1 407 Proxy Authentication Required\r\n\r\n", Status::LoginRefused,
       "answered 'HTTP/1.1 407 Proxy Authentication Required': it asks for a login, and none was given"},
      {"the login refused", kLogin, "HTTP/1.0 401 Unauthorized\r\n\r\n", Status::LoginRefused,
       "answered 'HTTP/1.0 401 Unauthorized': it refused the login of 'proxyuser'"},
      {"an FTP greeting", std::nullopt, "220 ProFTPD ready\r\n", Status::Unreadable, "answered no HTTP reply: '2'"},
      {"SOCKS5's bytes", std::nullopt, "\x05\x00"s, Status::Unreadable, "answered no HTTP reply: '\x05'"},
      {"HTTP/2", std::nullopt, "HTTP/2 200\r\n\r\n", Status::Unreadable, "answered no HTTP reply: 'HTTP/2'"},
      {"a status of four digits", std::nullopt, "HTTP/1.1 2000 OK\r\n\r\n", Status::Unreadable,
       "answered no HTTP reply: 'HTTP/1.1 2000 OK'"},
      {"a status of letters", std::nullopt, "HTTP/1.1 2x0 OK\r\n\r\n", Status::Unreadable,
       "answered no HTTP reply: 'HTTP/1.1 2x0 OK'"},
      {"a long reason, quoted in part", std::nullopt, "HTTP/1.1 403 " + longReason + "\r\n\r\n", Status::Refused,
       "answered 'HTTP/1.1 403 " + std::string(kMaxProxyQuoteBytes - 13, 'x') + "...'"},
      {"headers without end", std::nullopt, "HTTP/1.1 200 OK\r\n" + std::string(2000, 'h'), Status::Unreadable,
       "answered more than 1024 bytes without ending its reply"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto handshake = HttpConnectHandshake(kName, c.login, kMaxAnswer);
    handshake->TakeOutgoing();
    const std::size_t taken = Answer(*handshake, c.answer, 5);
    EXPECT_EQ(handshake->State(), c.status);
    EXPECT_EQ(handshake->Detail(), c.detail);
    EXPECT_LE(taken, kMaxAnswer + 1);
  }
}

// The proxy's text quoting the password back shows it as "****" (as the trace would), hidden
// before the quote is cut: a cut through it would leave its first characters.
TEST(HttpConnectHandshake, APasswordQuotedBackIsHiddenBeforeTheQuoteIsCut) {
  const std::string before = "HTTP/1.1 403 the login proxyuser:";
  for (const std::size_t padding : {std::size_t{0}, kMaxProxyQuoteBytes - before.size() - 3}) {
    SCOPED_TRACE(padding);
    const std::string line = "HTTP/1.1 403 " + std::string(padding, 'x') + "the login proxyuser:";
    const auto handshake = HttpConnectHandshake(kName, kLogin, kMaxAnswer);
    handshake->TakeOutgoing();
    Answer(*handshake, line + kLogin.password + " is not welcome\r\n\r\n", 7);
    EXPECT_EQ(handshake->State(), Status::Refused);
    EXPECT_EQ(handshake->Detail().find("s3c"), std::string::npos) << handshake->Detail();
    EXPECT_NE(handshake->Detail().find("proxyuser:*"), std::string::npos) << handshake->Detail();
  }
  // The Basic credential sent is the password in another spelling.
  const auto handshake = HttpConnectHandshake(kName, kLogin, kMaxAnswer);
  const std::string sent = handshake->TakeOutgoing();
  const std::string basic = "Basic ";
  const std::string credential = sent.substr(sent.find(basic) + basic.size(), sent.find("\r\n", sent.find(basic)) - sent.find(basic) - basic.size());
  Answer(*handshake, "HTTP/1.1 403 not you, " + credential + "\r\n\r\n", 7);
  EXPECT_EQ(handshake->State(), Status::Refused);
  EXPECT_EQ(handshake->Detail().find(credential), std::string::npos) << handshake->Detail();
}
