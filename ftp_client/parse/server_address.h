#pragma once
// The server text of a connection: "host", "host:port", "host#port", "[v6]:port", or an IPv6
// address, bare ("2001:db8::5", on the default port) or with "#port" ("2001:db8::5#2121").
// A tag's value ends at its first "]", so "[v6]:port" cannot come from a parameter line:
// "#port" is the form that can.
#include <cstdint>
#include <string>

namespace ftp_client::parse {

struct ServerAddress {
  std::string host;
  std::uint16_t port = 21;
};

struct ParsedServerAddress {
  // Ambiguous: an IPv6 text that reads as another address with a port glued on
  // ("::1:3990" is the IPv4-compatible ::0.1.57.144, not ::1 on port 3990).
  enum class Problem { None, Malformed, EmptyHost, Ambiguous };
  ServerAddress address;
  Problem problem = Problem::None;
};

// Port 0 (and no port in the text) means `defaultPort`.
ParsedServerAddress ParseServerAddress(const std::string& server, std::uint16_t port,
                                       std::uint16_t defaultPort = 21);

// The 16 bytes of an IPv6 address in text form (RFC 4291 2.2, with an IPv4 tail); false when
// the text is not one.
bool Ipv6AddressBytes(const std::string& text, std::uint8_t (&bytes)[16]);

}  // namespace ftp_client::parse
