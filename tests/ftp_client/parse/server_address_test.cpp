/*
 * Checks how a server address given as text is split into host and port, and how IPv6 text becomes
 * 16 bytes. The port may follow a colon or a hash sign, but after a bracketed address only a colon
 * will do. Bare IPv6 text that looks like an address with a port glued on can be refused as
 * ambiguous, and the hash form is the way to say which part is the port.
 */
#include "ftp_client/parse/server_address.h"

#include <gtest/gtest.h>

using namespace ftp_client::parse;
using Problem = ParsedServerAddress::Problem;

TEST(ServerAddress, HostAndPortOfEveryForm) {
  struct Case {
    const char* text;
    // Zero means that none was given, so the default of 21 applies, as it does for a port of 0 in
    // the text.
    std::uint16_t port;  // given besides the text
    std::string host;
    std::uint16_t expectedPort;
    // An IPv6 group has at most four hex digits, so 40000 and 99999 cannot be groups, while 2121
    // can.
    Problem problem;
  } cases[] = {
      {"ftp.example.com", 0, "ftp.example.com", 21, Problem::None},
      {"ftp.example.com:2121", 0, "ftp.example.com", 2121, Problem::None},
      {"127.0.0.1:0", 0, "127.0.0.1", 21, Problem::None},
      {"host", 990, "host", 990, Problem::None},
      {"[::1]:2121", 0, "::1", 2121, Problem::None},
      {"[::1]", 0, "::1", 21, Problem::None},
      {"::1", 0, "::1", 21, Problem::None},  // a bare IPv6 address: no port in it
      {"127.0.0.1:99999", 0, "", 0, Problem::Malformed},
      {"127.0.0.1:ftp", 0, "", 0, Problem::Malformed},
      {"127.0.0.1:1 [P=x", 0, "", 0, Problem::Malformed},
      {"[::1", 0, "", 0, Problem::Malformed},
      {"[::1]x", 0, "", 0, Problem::Malformed},
      {"ftp.example.com#2121", 0, "ftp.example.com", 2121, Problem::None},
      {"::1#3990", 0, "::1", 3990, Problem::None},
      {"2001:db8::5#2121", 0, "2001:db8::5", 2121, Problem::None},
      {"2001:db8::5", 0, "2001:db8::5", 21, Problem::None},
      {"::ffff:127.0.0.1", 0, "::ffff:127.0.0.1", 21, Problem::None},
      {"::", 0, "::", 21, Problem::None},
      // What "::1" with a port glued on reads as: an IPv4-compatible address, refused.
      {"::1:3990", 0, "", 0, Problem::Ambiguous},
      {"::1:3990#21", 0, "", 0, Problem::Ambiguous},
      {"::1:40000", 0, "", 0, Problem::Ambiguous},  // no address at all
      {"2001:db8::5:99999", 0, "", 0, Problem::Ambiguous},
      {"2001:db8::5:2121", 0, "2001:db8::5:2121", 21, Problem::None},  // an address of its own
      {"::127.0.0.1", 0, "::127.0.0.1", 21, Problem::None},
      {"::1#", 0, "", 0, Problem::Malformed},
      {"::1#port", 0, "", 0, Problem::Malformed},
      {"[::1]#2121", 0, "", 0, Problem::Malformed},
      {"#2121", 0, "", 0, Problem::EmptyHost},
      {"", 0, "", 0, Problem::EmptyHost},
      {":21", 0, "", 0, Problem::EmptyHost},
  };
  for (const auto& c : cases) {
    const ParsedServerAddress parsed = ParseServerAddress(c.text, c.port);
    EXPECT_EQ(parsed.problem, c.problem) << c.text;
    // A refused row has only its problem checked; its host and port columns are fillers.
    if (c.problem != Problem::None) continue;
    EXPECT_EQ(parsed.address.host, c.host) << c.text;
    EXPECT_EQ(parsed.address.port, c.expectedPort) << c.text;
  }
  // The third argument takes the place of the default 21 when neither the text nor the second
  // argument names a port.
  EXPECT_EQ(ParseServerAddress("sftp.example.com", 0, 22).address.port, 22);
}

TEST(ServerAddress, Ipv6TextToBytes) {
  struct Case {
    const char* text;
    // "1:2:3:4:5:6:7::8" is refused because eight groups are already written and the double colon
    // has none left to stand for.
    bool valid;
    std::uint8_t last;  // the last of the 16 bytes
  } cases[] = {
      {"::1", true, 1}, {"::", true, 0}, {"1:2:3:4:5:6:7:8", true, 8}, {"::ffff:10.0.0.9", true, 9},
      {"fe80::1:ff", true, 0xff}, {"1:2:3:4:5:6:7:8:9", false, 0}, {"1::2::3", false, 0}, {":::", false, 0},
      {"12345::1", false, 0}, {"::g", false, 0}, {"1:2:3:4:5:6:7::8", false, 0}, {"::1.2.3.256", false, 0},
      {"::01.2.3.4", false, 0}, {"1.2.3.4::", false, 0}, {"", false, 0}, {"1:", false, 0},
  };
  for (const auto& c : cases) {
    std::uint8_t bytes[16] = {};
    EXPECT_EQ(Ipv6AddressBytes(c.text, bytes), c.valid) << c.text;
    if (c.valid) {
      EXPECT_EQ(bytes[15], c.last) << c.text;
    }
  }
}
