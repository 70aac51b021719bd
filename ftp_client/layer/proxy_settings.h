#pragma once
// The proxy every connection goes through, as a URL names it: "socks5://host:port" (the
// client resolves the server's name and gives the proxy an address), "socks5h://host:port"
// (the proxy resolves it) or "http://host:port" (HTTP CONNECT), each with "user:password@"
// before the host for the proxy's own login. The host is written as a server text is
// (parse/server_address.h): an IPv6 address takes its port after '#' ("socks5://::1#1080").
#include <cstdint>
#include <optional>
#include <string>

#include "ftp_client/parse/server_address.h"

namespace ftp_client::layer {

struct ProxySettings {
  enum class Kind { Socks5, Socks5Hostname, HttpConnect };
  Kind kind = Kind::Socks5;
  parse::ServerAddress proxy;
  std::optional<std::string> user;  // the login, with its password, when one is given
  std::string password;
};

// The port of a SOCKS proxy when the text names none (IANA's "socks"). An HTTP proxy has no
// such port (3128, 8080, 8888 are all common): its port must be written.
inline constexpr std::uint16_t kSocksDefaultPort = 1080;

// The proxy a text names; nothing when it is none of the forms: another scheme, no host, an
// HTTP proxy without its port, a login without ':' or with a user or password empty or longer
// than SOCKS5 carries (255 bytes), or anything after the port but one "/". The user and the
// password are taken as they stand (no %-decoding); the user ends at the first ':', the
// password at the last '@'.
std::optional<ProxySettings> ReadProxySettings(const std::string& text);

// The password as the text writes it, whether or not the rest of the text is understood: what
// must never be shown. Empty when the text holds no login.
std::string ProxyPasswordAsWritten(const std::string& text);
// The text with its login (all before the last '@') shown as "****", to quote a text that was
// not understood.
std::string ProxyTextWithoutLogin(const std::string& text);
// "socks5h://user@proxy:1080": the proxy, never its password.
std::string ProxyUrl(const ProxySettings& settings);

}  // namespace ftp_client::layer
