/*
 * Checks that the data port is read from the two passive-mode replies, 229 and 227, and that a
 * malformed reply, a port of zero or one above 65535 is refused. One table drives both parsers,
 * and a flag in each row picks the one to run.
 */
#include "ftp_client/parse/passive_reply.h"

#include <gtest/gtest.h>

using namespace ftp_client::parse;

TEST(PassiveReplies, OnlyAWellFormedPortIsTaken) {
  struct Case {
    const char* text;
    bool epsv;
    bool ok;
    // In a 227 reply the last two numbers are the port's high and low bytes: 25,46 is 6400 + 46 =
    // 6446.
    std::uint16_t port;
  } cases[] = {
      {"229 Entering Extended Passive Mode (|||6446|)", true, true, 6446},
      {"229 Entering Extended Passive Mode (!!!6446!)", true, true, 6446},
      {"229 Entering Extended Passive Mode (|||0|)", true, false, 0},
      {"229 Entering Extended Passive Mode (|||65536|)", true, false, 0},
      {"229 Entering Extended Passive Mode (|||12a|)", true, false, 0},
      {"229 Entering Extended Passive Mode (|||)", true, false, 0},
      {"229 (", true, false, 0},
      {"227 Entering Passive Mode (127,0,0,1,25,46)", false, true, 25 * 256 + 46},
      {"227 Entering Passive Mode (10,0,0,9,4,1).", false, true, 4 * 256 + 1},
      {"227 =127,0,0,1,0,21", false, true, 21},
      {"227 Entering Passive Mode (127,0,0,1,256,46)", false, false, 0},
      {"227 Entering Passive Mode (127,0,0,1,25)", false, false, 0},
      {"227 Entering Passive Mode (127,0,0,1,0,0)", false, false, 0},
      {"227 nothing here", false, false, 0},
      {"227 Entering Passive Mode (99999999999999999999,0,0,1,1,1)", false, false, 0},
  };
  for (const auto& c : cases) {
    std::uint16_t port = 0;
    EXPECT_EQ(c.epsv ? ParseEpsvPort(c.text, port) : ParsePasvPort(c.text, port), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(port, c.port) << c.text;
    }
  }
}
