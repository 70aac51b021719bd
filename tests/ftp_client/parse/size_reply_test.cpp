#include "ftp_client/parse/size_reply.h"

#include <gtest/gtest.h>

using namespace ftp_client::parse;

TEST(SizeReplies, OnlyANumberTheServerGaveIsASize) {
  using Size = std::optional<std::uint64_t>;
  struct Case {
    const char* text;
    bool mlst;
    // The limit of 64 unsigned bits is 18446744073709551615, so nineteen nines fit and twenty do
    // not.
    Size size;
  } cases[] = {
      {"213 12345", false, 12345},
      {"213 0", false, 0},
      {"213 9999999999999999999", false, 9999999999999999999u},
      {"213 12345 octets", false, 12345},
      {"213 99999999999999999999", false, std::nullopt},  // would not fit
      {"213 ", false, std::nullopt},
      {"213 -5", false, std::nullopt},
      {"550 No such file.", false, std::nullopt},
      {"2131", false, std::nullopt},
      {"250-Listing x\n size=300;type=file; x\n250 End", true, 300},
      {"250-Listing x\n Type=file;Size=300; x\n250 End", true, 300},
      {"250-Listing x\r\n type=file;size=7;modify=20260101000000; a b\r\n250 End", true, 7},
      {"250-Listing x\n type=file; x\n250 End", true, std::nullopt},  // no size: not zero
      {"250-Listing x\n size=;type=file; x\n250 End", true, std::nullopt},
      {"250-Listing x\n size=1x; x\n250 End", true, std::nullopt},
      {"250 x size=300;", true, std::nullopt},
      {"250-Listing x\n x\n250 End", true, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.mlst ? SizeFromMlstReply(c.text) : SizeFromSizeReply(c.text), c.size) << c.text;
  }
}
