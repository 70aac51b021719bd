#pragma once
// Small text helpers shared by every room. Texts are UTF-8 in std::string; bytes that
// are not valid UTF-8 pass through unchanged and count as one character each.
#include <cstddef>
#include <string>
#include <string_view>

namespace Lib_Tools_Data_Upload {

// Removes spaces (only " ", as the system's trim does) from both ends.
std::string TrimSpaces(std::string_view text);

// Number of characters, not bytes.
std::size_t CharacterCount(std::string_view text);

std::string ReplaceAll(std::string_view text, std::string_view from, std::string_view to);

// The leading decimal number of a text, read the way the system reads numbers typed by
// people: spaces, tabs and line feeds are ignored wherever they stand, then an optional
// sign, digits with at most one ".", and an optional exponent (E or D). Reading stops at
// the first character that cannot continue the number; no number reads as 0.
double ReadLeadingNumber(std::string_view text);

// Rounds to the nearest whole number, ties to the even neighbour.
double RoundHalfEven(double value);

}  // namespace Lib_Tools_Data_Upload
