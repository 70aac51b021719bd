#include "diagnostics/case_fold.h"

#include <algorithm>
#include <iterator>

#include "diagnostics/text_utils.h"

namespace Lib_Tools_Data_Upload {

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

char32_t NextFolded(std::string_view text, std::size_t& at) {
  const auto byte = static_cast<unsigned char>(text[at]);
  if (byte < 0x80) {
    ++at;
    return FoldAscii(byte);
  }
  return FoldCase(NextCharacter(text, at));
}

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
    if (NextFolded(a, i) != NextFolded(b, j)) return false;
  }
  return i == a.size() && j == b.size();
}

std::uint64_t HashIgnoringCase(std::string_view text) {
  // FNV-1a over the folded characters.
  std::uint64_t hash = 14695981039346656037ULL;
  for (std::size_t at = 0; at < text.size();) {
    hash ^= NextFolded(text, at);
    hash *= 1099511628211ULL;
  }
  return hash;
}

}  // namespace Lib_Tools_Data_Upload
