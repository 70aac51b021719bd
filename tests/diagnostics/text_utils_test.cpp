/*
 * Checks four independent helpers: reading a number from the start of a text, rounding, counting
 * characters and trimming. The tests compare return values alone, so they need no diagnostics
 * fixture.
 */
#include "diagnostics/text_utils.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace diagnostics;

// Blanks are skipped even between digits, so " 1 2 " reads as 12, and D serves as an exponent mark
// like E. An exponent without digits is dropped, and a text with no leading number gives 0.
TEST(ReadLeadingNumber, ReadsTheLeadingDecimalNumber) {
  struct Case {
    const char* text;
    double expected;
  } cases[] = {
      {"", 0},         {"abc", 0},      {"2", 2},          {"2.5", 2.5},   {"-0.5", -0.5},
      {" 1 2 ", 12},   {"\t3\n4", 34},  {"1.2.3", 1.2},    {"1e3", 1000},  {"1D2", 100},
      {"1e", 1},       {"1e+", 1},      {"7abc", 7},       {"+4", 4},      {"- 3", -3},
      {".5", 0.5},     {"40000", 40000}, {"1e999", HUGE_VAL}, {"1e-999", 0}, {"--1", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(ReadLeadingNumber(c.text), c.expected) << c.text;
}

// The exponent must be weighed together with the digits: 1 and 400 zeros with e-390 is 1e10,
// though 1e400 alone is past the range.
TEST(ReadLeadingNumber, NumbersPastTheRangeOfADoubleGoTheRightWay) {
  const std::string zeros(400, '0');
  struct Case {
    std::string text;
    double expected;
  } cases[] = {
      {"0." + zeros + "1", 0},       {"-0." + zeros + "1", 0},     {"1" + zeros, HUGE_VAL},
      {"0.0001e-400", 0},            {"1" + zeros + "e-390", 1e10}, {"0." + zeros + "1e500", 1e99},
      {"1e99999999999999999999", HUGE_VAL}, {"1e-99999999999999999999", 0},
  };
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(ReadLeadingNumber(c.text), c.expected) << c.text.substr(0, 20);
}

TEST(RoundHalfEven, TiesGoToTheEvenNeighbour) {
  EXPECT_EQ(RoundHalfEven(2.5), 2);
  EXPECT_EQ(RoundHalfEven(3.5), 4);
  EXPECT_EQ(RoundHalfEven(-0.5), 0);
  EXPECT_EQ(RoundHalfEven(1.4), 1);
  EXPECT_EQ(RoundHalfEven(1.6), 2);
}

TEST(CharacterCount, CountsCharactersNotBytes) {
  EXPECT_EQ(CharacterCount(""), 0u);
  EXPECT_EQ(CharacterCount("abc"), 3u);
  EXPECT_EQ(CharacterCount("d\xC3\xA9j\xC3\xA0"), 4u);  // "déjà"
  EXPECT_EQ(CharacterCount("\xE2\x82\xAC"), 1u);        // euro sign
  // E9 would open a three-byte character in UTF-8, but no continuation byte follows it.
  EXPECT_EQ(CharacterCount("\xE9t\xE9"), 3u);           // Latin-1 bytes count one each
}

TEST(TrimSpaces, RemovesOnlySpacesAtBothEnds) {
  EXPECT_EQ(TrimSpaces("  a b  "), "a b");
  EXPECT_EQ(TrimSpaces("   "), "");
  EXPECT_EQ(TrimSpaces("\ta\t"), "\ta\t");
}
