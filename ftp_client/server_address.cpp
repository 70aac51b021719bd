/*
 * Splits server text into host and port. A port written in the text replaces the one passed in,
 * and 21 fills in when the outcome is still 0.
 */
#include "ftp_client/server_address.h"

#include "ftp_client/ftp_reply.h"
#include "ftp_client/internet_error_codes.h"

namespace {

std::uint16_t PortFromText(const std::string& text) {
  // This check comes before std::stoul, which would accept leading spaces and signs. Five digits
  // always fit, so "70000" gets past here and fails the range test below.
  if (text.empty() || text.size() > 5 || text.find_first_not_of("0123456789") != std::string::npos) {
    throw InternetFailure(kErrorInvalidParameter, "bad port");
  }
  const unsigned long port = std::stoul(text);
  if (port > 65535) throw InternetFailure(kErrorInvalidParameter, "bad port");
  return static_cast<std::uint16_t>(port);
}

}  // namespace

ServerAddress ParseServerAddress(const std::string& server, std::uint16_t port) {
  std::string host = server;
  if (!server.empty() && server.front() == '[') {
    const auto close = server.find(']');
    if (close == std::string::npos) throw InternetFailure(kErrorInvalidParameter, "bad server");
    host = server.substr(1, close - 1);
    const std::string after = server.substr(close + 1);
    if (!after.empty()) {
      if (after.front() != ':') throw InternetFailure(kErrorInvalidParameter, "bad server");
      port = PortFromText(after.substr(1));
    }
  } else if (const auto colon = server.find(':');
             colon != std::string::npos && server.find(':', colon + 1) == std::string::npos) {
    // Exactly one colon means host:port. "::1" has more, so it stays whole as a bare IPv6 host.
    host = server.substr(0, colon);
    port = PortFromText(server.substr(colon + 1));
  }
  if (host.empty()) throw InternetFailure(kErrorNameNotResolved, "empty server name");
  return {host, port == 0 ? std::uint16_t{21} : port};
}
