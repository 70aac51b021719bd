/*
 * Splits a server text into host and port, and turns IPv6 text into its 16 bytes.
 * ParseServerAddress separates the two parts first, then reads the port, and only then examines
 * the host, so a bad port is reported before an empty host. The IPv6 parser is used here just to
 * tell an address from one with a port glued on; the host is handed back as text.
 */
#include "ftp_client/parse/server_address.h"

#include <algorithm>
#include <optional>
#include <vector>

namespace ftp_client::parse {

namespace {

using Problem = ParsedServerAddress::Problem;

// The digit and length checks come first so that std::stoul can neither throw nor overflow; five
// digits may still be too much, as in "99999". An empty text ("host:") is no port, while "0"
// passes and later stands for the default.
std::optional<std::uint16_t> PortFromText(const std::string& text) {
  if (text.empty() || text.size() > 5 || text.find_first_not_of("0123456789") != std::string::npos) {
    return std::nullopt;
  }
  const unsigned long port = std::stoul(text);
  if (port > 65535) return std::nullopt;
  return static_cast<std::uint16_t>(port);
}

// There is one part more than there are separators, so "1..2" gives "1", "" and "2", and an empty
// text gives one empty part. The callers refuse empty parts.
std::vector<std::string> SplitAt(const std::string& text, char separator) {
  std::vector<std::string> parts(1);
  for (char c : text) {
    if (c == separator) {
      parts.emplace_back();
    } else {
      parts.back() += c;
    }
  }
  return parts;
}

bool Ipv4Bytes(const std::string& text, std::uint8_t* bytes) {
  const std::vector<std::string> parts = SplitAt(text, '.');
  if (parts.size() != 4) return false;
  for (std::size_t i = 0; i < 4; ++i) {
    const std::string& part = parts[i];
    if (part.empty() || part.size() > 3 || part.find_first_not_of("0123456789") != std::string::npos) return false;
    // "0" is fine but "010" is not: some address parsers read a leading zero as octal, which would
    // make it 8.
    if (part.size() > 1 && part.front() == '0') return false;
    const int value = std::stoi(part);
    if (value > 255) return false;
    bytes[i] = static_cast<std::uint8_t>(value);
  }
  return true;
}

// Groups of one side of "::" into 16-bit values; an IPv4 tail counts as two groups.
bool GroupsOf(const std::string& side, bool mayEndInIpv4, std::vector<std::uint16_t>& groups) {
  // In "::1" the left side is empty and adds no groups. A wholly empty text ends up here too, and
  // fails later for want of eight groups.
  if (side.empty()) return true;
  const std::vector<std::string> parts = SplitAt(side, ':');
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const std::string& part = parts[i];
    if (mayEndInIpv4 && i + 1 == parts.size() && part.find('.') != std::string::npos) {
      std::uint8_t v4[4];
      if (!Ipv4Bytes(part, v4)) return false;
      groups.push_back(static_cast<std::uint16_t>(v4[0] << 8 | v4[1]));
      groups.push_back(static_cast<std::uint16_t>(v4[2] << 8 | v4[3]));
      continue;
    }
    if (part.empty() || part.size() > 4 || part.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) {
      return false;
    }
    groups.push_back(static_cast<std::uint16_t>(std::stoul(part, nullptr, 16)));
  }
  return true;
}

// An address of ::/96 other than :: and ::1: IPv4-compatible addresses are deprecated
// (RFC 4291 2.5.5.1), and their text is what "::1" with a port glued on reads as.
bool IsIpv4Compatible(const std::uint8_t (&bytes)[16]) {
  if (!std::all_of(bytes, bytes + 12, [](std::uint8_t b) { return b == 0; })) return false;
  return std::any_of(bytes + 12, bytes + 15, [](std::uint8_t b) { return b != 0; }) || bytes[15] > 1;
}

// An IPv6 address with ":digits" glued on, where the whole is no address ("::1:40000") or an
// IPv4-compatible one ("::1:2121"): a port meant, and a connection elsewhere (or nowhere) made.
bool ReadsAsAnotherAddressWithAPort(const std::string& text) {
  const auto colon = text.rfind(':');
  // With fewer than two colons the text cannot be IPv6, so there is nothing to confuse.
  if (colon == std::string::npos || text.find(':') == colon) return false;
  const std::string last = text.substr(colon + 1);
  std::uint8_t bytes[16];
  if (last.empty() || last.find_first_not_of("0123456789") != std::string::npos ||
      !Ipv6AddressBytes(text.substr(0, colon), bytes)) {
    return false;
  }
  // "::1:40000" is no address, since a group has at most four digits, but "::1" is.
  // "2001:db8::5:2121" is a valid address outside ::/96 and passes as a plain host.
  return !Ipv6AddressBytes(text, bytes) || IsIpv4Compatible(bytes);
}

struct HostAndPortText {
  std::string host;
  std::optional<std::string> port;
  bool malformed = false;
};

HostAndPortText SplitHostAndPort(const std::string& server) {
  // "#" is looked for before brackets and colons, so the colons of "2001:db8::5#2121" stay in the
  // host.
  if (const auto hash = server.rfind('#'); hash != std::string::npos) {
    return {server.substr(0, hash), server.substr(hash + 1)};
  }
  if (!server.empty() && server.front() == '[') {
    const auto close = server.find(']');
    if (close == std::string::npos) return {{}, {}, true};
    const std::string after = server.substr(close + 1);
    if (!after.empty() && after.front() != ':') return {{}, {}, true};
    // "[::1]" has no port, but "[::1]:" has an empty one, which the caller refuses.
    return {server.substr(1, close - 1), after.empty() ? std::nullopt : std::optional(after.substr(1))};
  }
  // Exactly one colon separates a port; with two or more the whole text is taken as a bare IPv6
  // host.
  const auto colon = server.find(':');
  if (colon != std::string::npos && server.find(':', colon + 1) == std::string::npos) {
    return {server.substr(0, colon), server.substr(colon + 1)};
  }
  return {server, std::nullopt};
}

}  // namespace

bool Ipv6AddressBytes(const std::string& text, std::uint8_t (&bytes)[16]) {
  std::vector<std::uint16_t> head;
  std::vector<std::uint16_t> tail;
  const auto gap = text.find("::");
  if (gap == std::string::npos) {
    if (!GroupsOf(text, true, head) || head.size() != 8) return false;
  } else {
    // Searching from gap + 1, not gap + 2, also catches ":::".
    if (text.find("::", gap + 1) != std::string::npos) return false;
    if (!GroupsOf(text.substr(0, gap), false, head) || !GroupsOf(text.substr(gap + 2), true, tail)) return false;
    // "::" has to stand for at least one group, so no more than seven may be written out.
    if (head.size() + tail.size() > 7) return false;
    // For "2001:db8::5" the head grows from two groups to seven with zeros, and the tail's single
    // group makes eight.
    head.resize(8 - tail.size(), 0);
    head.insert(head.end(), tail.begin(), tail.end());
  }
  for (std::size_t i = 0; i < 8; ++i) {
    bytes[2 * i] = static_cast<std::uint8_t>(head[i] >> 8);
    bytes[2 * i + 1] = static_cast<std::uint8_t>(head[i] & 0xff);
  }
  return true;
}

ParsedServerAddress ParseServerAddress(const std::string& server, std::uint16_t port, std::uint16_t defaultPort) {
  const HostAndPortText parts = SplitHostAndPort(server);
  if (parts.malformed) return {{}, Problem::Malformed};
  // A port in the text outweighs the `port` argument, even when it is 0.
  const std::optional<std::uint16_t> given = parts.port ? PortFromText(*parts.port) : std::optional(port);
  if (!given) return {{}, Problem::Malformed};
  if (parts.host.empty()) return {{}, Problem::EmptyHost};
  if (parts.host.find_first_of("[]#") != std::string::npos) return {{}, Problem::Malformed};
  if (ReadsAsAnotherAddressWithAPort(parts.host)) return {{}, Problem::Ambiguous};
  return {{parts.host, *given == 0 ? defaultPort : *given}, Problem::None};
}

}  // namespace ftp_client::parse
