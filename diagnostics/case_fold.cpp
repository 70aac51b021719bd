#include "diagnostics/case_fold.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <iterator>

#include "diagnostics/text_utils.h"

namespace diagnostics {

namespace {

struct FoldRange {
  char32_t first;
  char32_t last;
  int stride;
  int delta;
};

constexpr FoldRange kFoldRanges[] = {
#include "diagnostics/case_fold_table.inc"
};

// ASCII is folded without a look-up: most names are ASCII.
char32_t FoldAscii(char32_t c) { return c >= U'A' && c <= U'Z' ? c + 32 : c; }

char32_t NextFolded(std::string_view text, std::size_t& at) { return FoldCase(NextCharacter(text, at)); }

}  // namespace

char32_t FoldCase(char32_t c) {
  if (c < 0x80) return FoldAscii(c);
  const auto* end = std::end(kFoldRanges);
  const auto* range = std::upper_bound(std::begin(kFoldRanges), end, c,
                                       [](char32_t key, const FoldRange& r) { return key < r.first; });
  if (range == std::begin(kFoldRanges)) return c;
  --range;
  if (c > range->last || (c - range->first) % static_cast<char32_t>(range->stride) != 0) return c;
  return static_cast<char32_t>(static_cast<std::int64_t>(c) + range->delta);
}

bool EqualIgnoringCase(std::string_view a, std::string_view b) {
  std::size_t i = 0;
  std::size_t j = 0;
  while (i < a.size() && j < b.size()) {
    const auto x = static_cast<unsigned char>(a[i]);
    const auto y = static_cast<unsigned char>(b[j]);
    if ((x | y) < 0x80) {
      if (FoldAscii(x) != FoldAscii(y)) return false;
      ++i;
      ++j;
      continue;
    }
    if (NextFolded(a, i) != NextFolded(b, j)) return false;
  }
  return i == a.size() && j == b.size();
}

int CompareIgnoringCase(std::string_view a, std::string_view b) {
  // The bytes both share are the same characters, up to the last ASCII byte among them (no
  // character's bytes run across an ASCII byte).
  std::size_t i = SharedPrefixLength(a, b);
  while (i > 0 && static_cast<unsigned char>(a[i - 1]) >= 0x80) --i;
  std::size_t j = i;
  while (i < a.size() && j < b.size()) {
    const auto x = static_cast<unsigned char>(a[i]);
    const auto y = static_cast<unsigned char>(b[j]);
    char32_t p = 0;
    char32_t q = 0;
    if ((x | y) < 0x80) {
      p = FoldAscii(x);
      q = FoldAscii(y);
      ++i;
      ++j;
    } else {
      p = NextFolded(a, i);
      q = NextFolded(b, j);
    }
    if (p != q) return p < q ? -1 : 1;
  }
  if (i < a.size()) return 1;
  return j < b.size() ? -1 : 0;
}

namespace {

constexpr std::uint64_t kHashSeed = 0x9E3779B97F4A7C15ULL;

void Mix(std::uint64_t& hash, std::uint64_t value) {
  hash = (hash ^ value) * 0xFF51AFD7ED558CCDULL;
  hash ^= hash >> 32;
}

// Every bit of the input reaches the low bits that pick a slot (MurmurHash3's finalizer).
std::uint64_t Finish(std::uint64_t hash) {
  hash ^= hash >> 33;
  hash *= 0xFF51AFD7ED558CCDULL;
  hash ^= hash >> 33;
  hash *= 0xC4CEB9FE1A85EC53ULL;
  hash ^= hash >> 33;
  return hash;
}

// Mixes the next eight bytes as one packed word when they are all ASCII.
bool MixAsciiWord(std::uint64_t& hash, const char* bytes) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
  std::uint64_t word = 0;
  std::memcpy(&word, bytes, 8);
  if ((word & (kOnes * 0x80)) != 0) return false;
  const std::uint64_t fromA = word + kOnes * (0x80 - 'A');
  const std::uint64_t pastZ = word + kOnes * (0x80 - 'Z' - 1);
  word |= ((fromA & ~pastZ) & (kOnes * 0x80)) >> 2;  // 'A'..'Z' gain 0x20
  if constexpr (std::endian::native == std::endian::little) word = __builtin_bswap64(word);
  Mix(hash, word);
  return true;
}

// The rest of a text from `at`, character by character, words of ASCII still whole.
[[gnu::noinline]] std::uint64_t HashRest(std::uint64_t hash, std::string_view text, std::size_t at) {
  std::uint64_t packed = 0;
  int count = 0;
  while (at < text.size()) {
    if (count == 0 && text.size() - at >= 8 && MixAsciiWord(hash, text.data() + at)) {
      at += 8;
      continue;
    }
    const auto byte = static_cast<unsigned char>(text[at]);
    char32_t c = 0;
    if (byte < 0x80) {
      c = FoldAscii(byte);
      ++at;
    } else {
      c = FoldCase(NextCharacter(text, at));
    }
    if (c < 0x80) {
      packed = (packed << 8) | c;
      if (++count == 8) {
        Mix(hash, packed);
        packed = 0;
        count = 0;
      }
      continue;
    }
    if (count > 0) Mix(hash, packed | (static_cast<std::uint64_t>(count) << 56));
    packed = 0;
    count = 0;
    Mix(hash, c | (std::uint64_t{1} << 40));
  }
  if (count > 0) Mix(hash, packed | (static_cast<std::uint64_t>(count) << 56));
  return Finish(hash);
}

}  // namespace

std::uint64_t HashIgnoringCase(std::string_view text) {
  // Folded characters below 0x80 are packed eight to a word (the first one on top) and mixed
  // a word at a time; any other folded character is mixed on its own. The same folded
  // characters always mix alike, however they were written; runs of eight ASCII bytes are
  // folded all at once, and a name made of such runs needs nothing more.
  std::uint64_t hash = kHashSeed;
  std::size_t at = 0;
  while (text.size() - at >= 8 && MixAsciiWord(hash, text.data() + at)) at += 8;
  if (at == text.size()) return Finish(hash);
  return HashRest(hash, text, at);
}

}  // namespace diagnostics
