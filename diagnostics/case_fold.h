#pragma once
// Letter case folded away, one whole character at a time (Unicode simple case folding):
// "É" and "é", "K" and "k" fold alike. Texts are UTF-8.
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace diagnostics {

char32_t FoldCase(char32_t c);

// Whether two texts are equal with letter case ignored.
bool EqualIgnoringCase(std::string_view a, std::string_view b);

// Orders texts by their characters with letter case folded away: negative, 0 or positive as
// `a` comes before, equals (as EqualIgnoringCase finds) or comes after `b`.
int CompareIgnoringCase(std::string_view a, std::string_view b);

// A hash of a text that ignores letter case: equal for texts that EqualIgnoringCase finds equal.
std::uint64_t HashIgnoringCase(std::string_view text);

}  // namespace diagnostics
