/*
 * Checks that lines come out whole however the bytes are cut up, and that an overlong line is
 * reported.
 */
#include "ftp_client/parse/line_splitter.h"

#include <gtest/gtest.h>

using namespace ftp_client::parse;

TEST(LineSplitter, LinesAsTheyArriveWithinTheirCap) {
  LineSplitter lines(10);
  std::string_view line;
  lines.Feed("ab\r\ncd", 6);
  ASSERT_EQ(lines.Next(line), LineSplitter::Result::Line);
  EXPECT_EQ(line, "ab");
  EXPECT_EQ(lines.Next(line), LineSplitter::Result::NeedMore);
  lines.Feed("e\nf", 3);
  ASSERT_EQ(lines.Next(line), LineSplitter::Result::Line);
  EXPECT_EQ(line, "cde");
  EXPECT_EQ(lines.Next(line), LineSplitter::Result::NeedMore);
  // The unterminated "f" is handed out once by Rest, after which nothing is left.
  ASSERT_TRUE(lines.Rest(line));
  EXPECT_EQ(line, "f");
  EXPECT_FALSE(lines.Rest(line));

  LineSplitter capped(10);
  capped.Feed("0123456789AB", 12);  // no line end yet, and already past the cap
  EXPECT_EQ(capped.Next(line), LineSplitter::Result::TooLong);
  // The cap of 10 counts the text alone; the line end does not use it up.
  LineSplitter exact(10);
  exact.Feed("0123456789\r\n", 12);
  ASSERT_EQ(exact.Next(line), LineSplitter::Result::Line);
  EXPECT_EQ(line, "0123456789");
}
