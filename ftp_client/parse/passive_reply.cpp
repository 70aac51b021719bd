/*
 * Finds the data port by scanning the reply text once, with no copy made. Both parsers check a
 * value's upper bound after each digit, so a long run of digits is refused before it can overflow.
 */
#include "ftp_client/parse/passive_reply.h"

namespace ftp_client::parse {

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

bool ParseEpsvPort(std::string_view text, std::uint16_t& port) {
  const auto open = text.find('(');
  if (open == std::string_view::npos || open + 1 >= text.size()) return false;
  // The delimiter is whatever character follows "(". In "(|||6446|)" the loop steps past three "|"
  // and leaves `at` on the first 6; the fourth "|" becomes `end`.
  const char delimiter = text[open + 1];
  std::size_t at = open + 1;
  for (int i = 0; i < 3; ++i) {
    at = text.find(delimiter, at);
    if (at == std::string_view::npos) return false;
    ++at;
  }
  const auto end = text.find(delimiter, at);
  if (end == std::string_view::npos || end == at) return false;
  unsigned long value = 0;
  for (auto i = at; i < end; ++i) {
    if (!IsDigit(text[i])) return false;
    value = value * 10 + static_cast<unsigned long>(text[i] - '0');
    if (value > 65535) return false;
  }
  port = static_cast<std::uint16_t>(value);
  return port != 0;
}

bool ParsePasvPort(std::string_view text, std::uint16_t& port) {
  // The numbers follow the reply code: skip it, then take the first run of digits.
  std::size_t at = text.size() > 4 ? 4 : 0;
  while (at < text.size() && !IsDigit(text[at])) ++at;
  // For "10,0,0,5,19,137" the last two numbers give 19 * 256 + 137 = 5001; the first four are only
  // checked.
  int numbers[6];
  for (int i = 0; i < 6; ++i) {
    if (at >= text.size() || !IsDigit(text[at])) return false;
    int value = 0;
    while (at < text.size() && IsDigit(text[at])) {
      value = value * 10 + (text[at++] - '0');
      if (value > 255) return false;
    }
    numbers[i] = value;
    if (i < 5) {
      if (at >= text.size() || text[at] != ',') return false;
      ++at;
    }
  }
  port = static_cast<std::uint16_t>(numbers[4] * 256 + numbers[5]);
  return port != 0;
}

}  // namespace ftp_client::parse
