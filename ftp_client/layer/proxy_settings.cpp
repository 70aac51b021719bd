#include "ftp_client/layer/proxy_settings.h"

#include <algorithm>
#include <cctype>

#include "ftp_client/parse/proxy_handshake.h"

namespace ftp_client::layer {

namespace {

using Kind = ProxySettings::Kind;

struct Scheme {
  const char* name;
  Kind kind;
  std::uint16_t defaultPort;  // 0: none, the port must be written
};

constexpr Scheme kSchemes[] = {
    {"socks5", Kind::Socks5, kSocksDefaultPort},
    {"socks5h", Kind::Socks5Hostname, kSocksDefaultPort},
    {"http", Kind::HttpConnect, 0},
};

constexpr std::string_view kSchemeEnd = "://";

// "scheme://" (none when the text has no "://"), then the login (all before the last '@', when
// there is one) and the proxy's host and port.
struct UrlParts {
  std::string scheme;
  std::optional<std::string> login;
  std::string hostAndPort;
};

UrlParts Split(const std::string& text) {
  UrlParts parts;
  const auto schemeEnd = text.find(kSchemeEnd);
  std::string rest = text;
  if (schemeEnd != std::string::npos) {
    parts.scheme = text.substr(0, schemeEnd);
    std::transform(parts.scheme.begin(), parts.scheme.end(), parts.scheme.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    rest = text.substr(schemeEnd + kSchemeEnd.size());
  }
  const auto at = rest.rfind('@');
  if (at != std::string::npos) parts.login = rest.substr(0, at);
  parts.hostAndPort = at == std::string::npos ? rest : rest.substr(at + 1);
  return parts;
}

bool FitsSocks(const std::string& field) { return !field.empty() && field.size() <= parse::kMaxSocksFieldBytes; }

}  // namespace

std::optional<ProxySettings> ReadProxySettings(const std::string& text) {
  const UrlParts parts = Split(text);
  const auto scheme = std::find_if(std::begin(kSchemes), std::end(kSchemes),
                                   [&](const Scheme& s) { return parts.scheme == s.name; });
  if (scheme == std::end(kSchemes)) return std::nullopt;
  ProxySettings settings;
  settings.kind = scheme->kind;
  if (parts.login) {
    const auto colon = parts.login->find(':');
    if (colon == std::string::npos) return std::nullopt;
    settings.user = parts.login->substr(0, colon);
    settings.password = parts.login->substr(colon + 1);
    if (!FitsSocks(*settings.user) || !FitsSocks(settings.password)) return std::nullopt;
  }
  std::string hostAndPort = parts.hostAndPort;
  if (!hostAndPort.empty() && hostAndPort.back() == '/') hostAndPort.pop_back();
  if (hostAndPort.find_first_of("/?@") != std::string::npos) return std::nullopt;
  const parse::ParsedServerAddress parsed = parse::ParseServerAddress(hostAndPort, 0, scheme->defaultPort);
  if (parsed.problem != parse::ParsedServerAddress::Problem::None || parsed.address.port == 0) return std::nullopt;
  settings.proxy = parsed.address;
  return settings;
}

std::string ProxyPasswordAsWritten(const std::string& text) {
  const UrlParts parts = Split(text);
  if (!parts.login) return {};
  const auto colon = parts.login->find(':');
  return colon == std::string::npos ? std::string() : parts.login->substr(colon + 1);
}

std::string ProxyTextWithoutLogin(const std::string& text) {
  const UrlParts parts = Split(text);
  if (!parts.login) return text;
  return text.substr(0, text.size() - parts.login->size() - 1 - parts.hostAndPort.size()) + "****@" + parts.hostAndPort;
}

std::string ProxyUrl(const ProxySettings& settings) {
  const auto scheme = std::find_if(std::begin(kSchemes), std::end(kSchemes),
                                   [&](const Scheme& s) { return s.kind == settings.kind; });
  const std::string& host = settings.proxy.host;
  const char portSeparator = host.find(':') == std::string::npos ? ':' : '#';
  return std::string(scheme->name) + std::string(kSchemeEnd) + (settings.user ? *settings.user + "@" : "") + host +
         portSeparator + std::to_string(settings.proxy.port);
}

}  // namespace ftp_client::layer
