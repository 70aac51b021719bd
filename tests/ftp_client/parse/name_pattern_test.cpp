/*
 * Checks wildcard matching of a whole name, where a star stands for a run of characters, even an
 * empty one, and a question mark for exactly one. One helper builds a fresh pattern for each
 * match, and the result is compared with a table or tried on a long generated name.
 */
#include "ftp_client/parse/name_pattern.h"

#include <gtest/gtest.h>

using namespace ftp_client::parse;

namespace {

bool MatchesPattern(std::string_view name, std::string_view pattern) { return NamePattern(pattern).Matches(name); }

}  // namespace

TEST(NamePattern, AQuestionMarkIsOneWholeCharacter) {
  struct Case {
    const char* name;
    const char* pattern;
    bool matches;
  } cases[] = {
      {"\xC3\xA9t\xC3\xA9.txt", "?t?.txt", true},     // été.txt
      {"\xC3\xA9t\xC3\xA9.txt", "??t??.txt", false},
      {"\xC3\xA9t\xC3\xA9.txt", "\xC3\xA9*", true},
      {"\xC3\xA9t\xC3\xA9.txt", "\xC3\x89*", false},  // case is kept
      {"caf\xC3\xA9", "caf?", true},
      {"a\xFF" "b", "a?b", true},                       // a byte that is no character is one of its own
  };
  for (const auto& c : cases) EXPECT_EQ(MatchesPattern(c.name, c.pattern), c.matches) << c.pattern;
}

TEST(NamePattern, LongNamesAndPatternsWithManyStars) {
  // A name a server could send, against a pattern of more than one word of states.
  const std::string name = std::string(1 << 20, 'a') + "b";
  std::string pattern;
  // Gives 200 pattern characters, and each of the 100 pairs needs an 'a' of its own.
  for (int i = 0; i < 100; ++i) pattern += "*a";
  EXPECT_TRUE(MatchesPattern(name, pattern + "*b"));
  // The name holds no c. A matcher that tried every way of sharing the letters among the stars
  // would not finish in reasonable time.
  EXPECT_FALSE(MatchesPattern(name, pattern + "*c"));
  EXPECT_TRUE(MatchesPattern(name, "**" + pattern + "?"));
  // Fifty letters cannot satisfy a hundred pairs.
  EXPECT_FALSE(MatchesPattern(std::string(50, 'a'), pattern));
}

TEST(NamePattern, StarsAndQuestionMarks) {
  struct Case {
    const char* name;
    const char* pattern;
    bool matches;
  } cases[] = {
      {"a.csv", "*.csv", true},      {"a.csv", "*.txt", false}, {"a b.csv", "a?b.csv", true},
      {"a_b.csv", "a?b.csv", true},  {"ab.csv", "a?b.csv", false}, {"", "*", true},
      {"abc", "a*c", true},          {"abc", "a*b", false},     {"aXbXc", "a*b*c", true},
      {"abc", "abc", true},          {"ABC", "abc", false},       {"", "", true},
      {"a", "", false},              {"abc", "***", true},       {"ab", "a**?", true},
      {"a", "a**?", false},
  };
  for (const auto& c : cases) EXPECT_EQ(MatchesPattern(c.name, c.pattern), c.matches) << c.name << " " << c.pattern;
}
