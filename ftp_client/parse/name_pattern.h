#pragma once
// A name pattern with the wildcards "*" (any characters, none included) and "?" (exactly
// one character), compared character by character, letter case kept. Matching a name takes
// time in proportion to the name's length (times the pattern's length / 64): names come
// from the server and may be long.
#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

namespace ftp_client::parse {

class NamePattern {
 public:
  explicit NamePattern(std::string_view pattern);
  bool Matches(std::string_view name) const;

 private:
  using Bits = std::vector<std::uint64_t>;

  // The positions of the pattern that a character may follow from.
  const Bits& PositionsOf(char32_t c) const;
  // The usual pattern fits one word of states: no allocation per name.
  bool MatchesInOneWord(std::string_view name) const;
  bool MatchesInWords(std::string_view name) const;

  std::size_t length_ = 0;   // pattern characters, runs of "*" counted as one
  bool anything_ = false;    // "*" alone
  std::size_t words_ = 0;
  Bits stars_;               // positions that hold "*"
  Bits anyCharacter_;        // positions that hold "?"
  std::vector<Bits> ascii_;  // per ASCII character: its positions, and those of "?"
  std::vector<std::pair<char32_t, Bits>> others_;  // the same for the pattern's other characters, sorted
};

}  // namespace ftp_client::parse
