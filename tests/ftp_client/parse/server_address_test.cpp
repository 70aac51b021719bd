#include "ftp_client/parse/server_address.h"

#include <gtest/gtest.h>

using namespace ftp_client::parse;
using Problem = ParsedServerAddress::Problem;

TEST(ServerAddress, HostAndPortOfEveryForm) {
  struct Case {
    const char* text;
    std::uint16_t port;  // given besides the text
    std::string host;
    std::uint16_t expectedPort;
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
      {"", 0, "", 0, Problem::EmptyHost},
      {":21", 0, "", 0, Problem::EmptyHost},
  };
  for (const auto& c : cases) {
    const ParsedServerAddress parsed = ParseServerAddress(c.text, c.port);
    EXPECT_EQ(parsed.problem, c.problem) << c.text;
    if (c.problem != Problem::None) continue;
    EXPECT_EQ(parsed.address.host, c.host) << c.text;
    EXPECT_EQ(parsed.address.port, c.expectedPort) << c.text;
  }
  EXPECT_EQ(ParseServerAddress("sftp.example.com", 0, 22).address.port, 22);
}
