#pragma once
// The server text of a connection: "host", "host:port", "[v6]:port" or a bare IPv6 address.
#include <cstdint>
#include <string>

namespace ftp_client::parse {

struct ServerAddress {
  std::string host;
  std::uint16_t port = 21;
};

struct ParsedServerAddress {
  enum class Problem { None, Malformed, EmptyHost };
  ServerAddress address;
  Problem problem = Problem::None;
};

// Port 0 (and no port in the text) means `defaultPort`.
ParsedServerAddress ParseServerAddress(const std::string& server, std::uint16_t port,
                                       std::uint16_t defaultPort = 21);

}  // namespace ftp_client::parse
