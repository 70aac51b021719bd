// [X=..]'s text: the forms it takes, and everything else refused; its password found
// wherever it stands, so that it is never shown.
#include "ftp_client/layer/proxy_settings.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace ftp_client::layer;
using Kind = ProxySettings::Kind;

TEST(ProxySettings, TheFormsThatNameAProxy) {
  const struct {
    const char* text;
    Kind kind;
    const char* host;
    std::uint16_t port;
    std::optional<std::string> user;
    const char* password;
  } cases[] = {
      {"socks5://proxy.example.com:1081", Kind::Socks5, "proxy.example.com", 1081, std::nullopt, ""},
      {"socks5://proxy.example.com", Kind::Socks5, "proxy.example.com", kSocksDefaultPort, std::nullopt, ""},
      {"SOCKS5H://10.0.0.1:1080/", Kind::Socks5Hostname, "10.0.0.1", 1080, std::nullopt, ""},
      {"http://proxy:3128", Kind::HttpConnect, "proxy", 3128, std::nullopt, ""},
      {"http://proxy#8080", Kind::HttpConnect, "proxy", 8080, std::nullopt, ""},
      {"socks5h://::1", Kind::Socks5Hostname, "::1", kSocksDefaultPort, std::nullopt, ""},
      {"socks5://2001:db8::5#1090", Kind::Socks5, "2001:db8::5", 1090, std::nullopt, ""},
      {"http://user:pass@proxy:3128", Kind::HttpConnect, "proxy", 3128, "user", "pass"},
      // The user ends at the first ':', the password at the last '@'.
      {"socks5h://me:p:a@ss@proxy", Kind::Socks5Hostname, "proxy", kSocksDefaultPort, "me", "p:a@ss"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const std::optional<ProxySettings> settings = ReadProxySettings(c.text);
    ASSERT_TRUE(settings);
    EXPECT_EQ(settings->kind, c.kind);
    EXPECT_EQ(settings->proxy.host, c.host);
    EXPECT_EQ(settings->proxy.port, c.port);
    EXPECT_EQ(settings->user, c.user);
    EXPECT_EQ(settings->password, c.password);
  }
}

TEST(ProxySettings, EverythingElseIsRefused) {
  const std::string tooLong(256, 'u');
  for (const std::string& text : std::vector<std::string>{
           "", "proxy:1080", "socks4://proxy:1080", "https://proxy:3128", "ftp://proxy:21", "socks5:/proxy",
           "http://proxy",            // an HTTP proxy has no port of its own
           "socks5://",               // no host
           "socks5://:1080",          // no host
           "socks5://proxy:99999",    // no port
           "socks5://proxy:10x0",     //
           "socks5://proxy:1080/x",   // a path
           "http://proxy:3128/?a",    //
           "socks5://user@proxy",     // a user without a password
           "socks5://:pass@proxy",    // no user
           "socks5://user:@proxy",    // no password
           "socks5://" + tooLong + ":pass@proxy", "socks5://user:" + tooLong + "@proxy",
           "socks5://::1:1080",       // the port glued on an IPv6 address
       }) {
    EXPECT_FALSE(ReadProxySettings(text)) << text;
  }
}

TEST(ProxySettings, ThePasswordIsFoundAndHiddenWhetherOrNotTheTextIsUnderstood) {
  EXPECT_EQ(ProxyPasswordAsWritten("socks5h://me:p:a@ss@proxy"), "p:a@ss");
  EXPECT_EQ(ProxyPasswordAsWritten("socks4://me:secret@proxy"), "secret");
  EXPECT_EQ(ProxyPasswordAsWritten("me:secret@proxy"), "secret");
  EXPECT_EQ(ProxyPasswordAsWritten("socks5://proxy"), "");
  EXPECT_EQ(ProxyTextWithoutLogin("socks4://me:secret@proxy:1080"), "socks4://****@proxy:1080");
  EXPECT_EQ(ProxyTextWithoutLogin("me:secret@proxy"), "****@proxy");
  EXPECT_EQ(ProxyTextWithoutLogin("http://proxy"), "http://proxy");
  EXPECT_EQ(ProxyUrl(*ReadProxySettings("socks5h://me:secret@proxy")), "socks5h://me@proxy:1080");
  EXPECT_EQ(ProxyUrl(*ReadProxySettings("http://::1#3128")), "http://::1#3128");
}
