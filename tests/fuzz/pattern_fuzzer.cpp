// Name patterns against a plain reference matcher: the same answer for every name.
#include <cstdint>
#include <string_view>
#include <vector>

#include "diagnostics/text_utils.h"
#include "ftp_client/parse/name_pattern.h"
#include "fuzz_input.h"

using namespace ftp_client::parse;

namespace {

// NextCharacter moves `at` on by itself, so the loop has no step of its own. Decoding first makes
// '?' stand for one character, not one byte.
std::vector<char32_t> Characters(std::string_view text) {
  std::vector<char32_t> characters;
  for (std::size_t at = 0; at < text.size();) characters.push_back(diagnostics::NextCharacter(text, at));
  return characters;
}

// Dynamic programming over every prefix pair: slow, and plainly right.
bool Reference(std::string_view name, std::string_view pattern) {
  const auto n = Characters(name);
  const auto p = Characters(pattern);
  // match[i][j] tells whether the first i pattern characters cover the first j name characters.
  // Column 0 stays false unless stars alone lead to it from match[0][0].
  std::vector<std::vector<bool>> match(p.size() + 1, std::vector<bool>(n.size() + 1, false));
  match[0][0] = true;
  for (std::size_t i = 1; i <= p.size(); ++i) {
    for (std::size_t j = 0; j <= n.size(); ++j) {
      if (p[i - 1] == U'*') {
        // A star takes nothing (the row above) or one character more (the cell to the left): for
        // "a*" and "abc", match[1][1] gives match[2][1], from which match[2][2] and match[2][3]
        // follow.
        match[i][j] = match[i - 1][j] || (j > 0 && match[i][j - 1]);
      } else if (j > 0) {
        match[i][j] = match[i - 1][j - 1] && (p[i - 1] == U'?' || p[i - 1] == n[j - 1]);
      }
    }
  }
  return match[p.size()][n.size()];
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Input input(data, size);
  const std::string_view pattern = input.Piece();
  const std::string_view name = input.Rest();
  if (pattern.size() > 300 || name.size() > 300) return 0;
  if (NamePattern(pattern).Matches(name) != Reference(name, pattern)) __builtin_trap();
  return 0;
}
