#include "ftp_client/parse/server_address.h"

#include <optional>

namespace ftp_client::parse {

namespace {

std::optional<std::uint16_t> PortFromText(const std::string& text) {
  if (text.empty() || text.size() > 5 || text.find_first_not_of("0123456789") != std::string::npos) {
    return std::nullopt;
  }
  const unsigned long port = std::stoul(text);
  if (port > 65535) return std::nullopt;
  return static_cast<std::uint16_t>(port);
}

}  // namespace

ParsedServerAddress ParseServerAddress(const std::string& server, std::uint16_t port, std::uint16_t defaultPort) {
  using Problem = ParsedServerAddress::Problem;
  std::string host = server;
  std::optional<std::uint16_t> given = port;
  if (!server.empty() && server.front() == '[') {
    const auto close = server.find(']');
    if (close == std::string::npos) return {{}, Problem::Malformed};
    host = server.substr(1, close - 1);
    const std::string after = server.substr(close + 1);
    if (!after.empty()) {
      if (after.front() != ':') return {{}, Problem::Malformed};
      given = PortFromText(after.substr(1));
    }
  } else if (const auto colon = server.find(':');
             colon != std::string::npos && server.find(':', colon + 1) == std::string::npos) {
    host = server.substr(0, colon);
    given = PortFromText(server.substr(colon + 1));
  }
  if (!given) return {{}, Problem::Malformed};
  if (host.empty()) return {{}, Problem::EmptyHost};
  return {{host, *given == 0 ? defaultPort : *given}, Problem::None};
}

}  // namespace ftp_client::parse
