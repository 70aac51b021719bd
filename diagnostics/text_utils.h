#pragma once
// Small text helpers shared by every room. Texts are UTF-8 in std::string; bytes that
// are not valid UTF-8 pass through unchanged and count as one character each.
#include <cstddef>
#include <string>
#include <string_view>

namespace diagnostics {

// Removes spaces (only " ", as the system's trim does) from both ends.
std::string TrimSpaces(std::string_view text);

// The character that starts at text[at], and moves `at` past it. A byte that does not start
// a valid UTF-8 sequence is one character of its own, returned as 0xDC00 + the byte (no
// valid character decodes to that range, so two different texts never decode alike).
char32_t NextCharacter(std::string_view text, std::size_t& at);

// The UTF-8 bytes of a character that NextCharacter returned (a lone byte gives itself back).
void AppendCharacter(std::string& text, char32_t c);

// Number of characters, not bytes.
std::size_t CharacterCount(std::string_view text);

// The text with its control characters made visible, so that it stays one line and cannot
// steer a terminal: "\n", "\r", "\t", "\x1b" for the other C0 characters and DEL,
// "\u009b" for C1 characters, "\x9b" for a lone byte of that range. Any other character,
// backslashes included, stays as it is.
std::string ShowControlCharacters(std::string_view text);

std::string ReplaceAll(std::string_view text, std::string_view from, std::string_view to);

// How many leading bytes two texts share.
std::size_t SharedPrefixLength(std::string_view a, std::string_view b);

// The leading decimal number of a text, read the way the system reads numbers typed by
// people: spaces, tabs and line feeds are ignored wherever they stand, then an optional
// sign, digits with at most one ".", and an optional exponent (E or D). Reading stops at
// the first character that cannot continue the number; no number reads as 0.
double ReadLeadingNumber(std::string_view text);

// Rounds to the nearest whole number, ties to the even neighbour.
double RoundHalfEven(double value);

}  // namespace diagnostics
