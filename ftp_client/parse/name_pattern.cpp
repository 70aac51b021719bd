// A bit-parallel run of the pattern's automaton: state i means "the first i pattern
// characters are matched"; every state moves at once on each character of the name.
#include "ftp_client/parse/name_pattern.h"

#include <algorithm>

#include "diagnostics/text_utils.h"

namespace ftp_client::parse {

using diagnostics::NextCharacter;

namespace {

void SetBit(std::vector<std::uint64_t>& bits, std::size_t i) { bits[i / 64] |= std::uint64_t{1} << (i % 64); }

bool TestBit(const std::vector<std::uint64_t>& bits, std::size_t i) {
  return (bits[i / 64] >> (i % 64)) & 1u;
}

// to = (from << 1), across words.
void ShiftLeftOne(const std::vector<std::uint64_t>& from, std::vector<std::uint64_t>& to) {
  std::uint64_t carry = 0;
  for (std::size_t w = 0; w < from.size(); ++w) {
    // Bit 63 of one word becomes bit 0 of the next. The two vectors must differ, because from[w]
    // is read again after to[w] is written.
    to[w] = (from[w] << 1) | carry;
    carry = from[w] >> 63;
  }
}

}  // namespace

NamePattern::NamePattern(std::string_view pattern) {
  std::vector<char32_t> characters;
  for (std::size_t at = 0; at < pattern.size();) {
    const char32_t c = NextCharacter(pattern, at);
    if (c == U'*' && !characters.empty() && characters.back() == U'*') continue;
    characters.push_back(c);
  }
  length_ = characters.size();
  anything_ = length_ == 1 && characters[0] == U'*';
  // One state more than there are characters: 63 characters still fit one word, 64 need two.
  words_ = length_ / 64 + 1;  // states 0 .. length_
  stars_.assign(words_, 0);
  anyCharacter_.assign(words_, 0);
  for (std::size_t i = 0; i < length_; ++i) {
    if (characters[i] == U'*') SetBit(stars_, i);
    if (characters[i] == U'?') SetBit(anyCharacter_, i);
  }
  // Each mask starts with the positions of "?", which accept any character, and the loop adds the
  // literal ones. For "a?b" the mask of 'a' is binary 011 and that of 'b' 110.
  ascii_.assign(128, anyCharacter_);
  for (std::size_t i = 0; i < length_; ++i) {
    const char32_t c = characters[i];
    if (c == U'*' || c == U'?') continue;
    if (c < 128) {
      SetBit(ascii_[c], i);
      continue;
    }
    auto found = std::lower_bound(others_.begin(), others_.end(), c,
                                  [](const auto& entry, char32_t key) { return entry.first < key; });
    // Inserting at the lower bound keeps others_ sorted by character, which the binary search in
    // PositionsOf relies on.
    if (found == others_.end() || found->first != c) found = others_.insert(found, {c, anyCharacter_});
    SetBit(found->second, i);
  }
}

const NamePattern::Bits& NamePattern::PositionsOf(char32_t c) const {
  if (c < 128) return ascii_[c];
  const auto found = std::lower_bound(others_.begin(), others_.end(), c,
                                      [](const auto& entry, char32_t key) { return entry.first < key; });
  // A character the pattern does not contain can still be taken by a "?".
  return found != others_.end() && found->first == c ? found->second : anyCharacter_;
}

bool NamePattern::Matches(std::string_view name) const {
  if (anything_) return true;
  return words_ == 1 ? MatchesInOneWord(name) : MatchesInWords(name);
}

bool NamePattern::MatchesInOneWord(std::string_view name) const {
  const std::uint64_t stars = stars_[0];
  // One word means at most 63 characters, so this shift stays within 64 bits.
  const std::uint64_t accept = std::uint64_t{1} << length_;
  std::uint64_t state = 1;
  state |= (state & stars) << 1;
  for (std::size_t at = 0; at < name.size();) {
    const auto byte = static_cast<unsigned char>(name[at]);
    char32_t c = byte;
    if (byte < 0x80) {
      ++at;
    } else {
      c = NextCharacter(name, at);
    }
    // States whose position accepts the character move on by one, and states at a "*" also stay.
    // For "a*", reading 'a' turns state 001 into 010; the step over the star below makes it 110,
    // whose top bit is the accepting one.
    state = ((state & PositionsOf(c)[0]) << 1) | (state & stars);
    // With no state left, no later character can bring one back.
    if (state == 0) return false;
    state |= (state & stars) << 1;
  }
  return (state & accept) != 0;
}

bool NamePattern::MatchesInWords(std::string_view name) const {
  Bits state(words_, 0);
  Bits next(words_, 0);
  Bits shifted(words_, 0);
  const auto closeOverStars = [&](Bits& bits) {
    // A "*" may match nothing: its state also stands for the one after it. Runs of "*" were
    // made one, so one step is enough.
    for (std::size_t w = 0; w < words_; ++w) next[w] = bits[w] & stars_[w];
    ShiftLeftOne(next, shifted);
    for (std::size_t w = 0; w < words_; ++w) bits[w] |= shifted[w];
  };
  SetBit(state, 0);
  closeOverStars(state);
  for (std::size_t at = 0; at < name.size();) {
    const Bits& positions = PositionsOf(NextCharacter(name, at));
    bool alive = false;
    for (std::size_t w = 0; w < words_; ++w) next[w] = state[w] & positions[w];
    ShiftLeftOne(next, shifted);
    for (std::size_t w = 0; w < words_; ++w) {
      // The old state is still needed here for its stars, which is why the moved states were built
      // apart, in `next` and `shifted`.
      state[w] = shifted[w] | (state[w] & stars_[w]);
      alive = alive || state[w] != 0;
    }
    if (!alive) return false;
    closeOverStars(state);
  }
  // Only the last state counts, so the pattern has to cover the whole name and not just its
  // beginning.
  return TestBit(state, length_);
}

}  // namespace ftp_client::parse
