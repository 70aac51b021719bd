/*
 * Handles UTF-8 text by character and reads numbers from loose text. NextCharacter and
 * AppendCharacter form a pair: a byte that is not valid UTF-8 is read as a code from 0xDC80 to
 * 0xDCFF and written back as the same byte, so malformed text survives a round trip. Counting and
 * the display of control characters build on that pair, while prefix comparison and replacement
 * work on plain bytes.
 */
#include "diagnostics/text_utils.h"

#include <bit>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <cmath>
#include <algorithm>
#include <charconv>

namespace diagnostics {

// Strips spaces alone; tabs and line ends at either side stay.
std::string TrimSpaces(std::string_view text) {
  const auto first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(' ');
  return std::string(text.substr(first, last - first + 1));
}

namespace {

// This range belongs to the surrogates, which the decoder rejects, so the code for a lone byte
// cannot clash with a decoded character.
constexpr char32_t kLoneByteBase = 0xDC00;

bool IsContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// Length of the valid UTF-8 sequence at the start of text (RFC 3629: no overlong forms, no
// surrogates, nothing past U+10FFFF), or 0 when it is malformed.
std::size_t Utf8SequenceLength(std::string_view text) {
  const auto lead = static_cast<unsigned char>(text[0]);
  if (lead < 0x80) return 1;
  std::size_t length = 0;
  // The allowed range of the second byte. Narrowing it for four lead bytes is enough to shut out
  // overlong forms, surrogates and values past U+10FFFF.
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  // 0xC0 and 0xC1 are left out because they could start nothing but overlong forms.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    // E0 followed by less than A0 would encode a value under U+0800, which fits in two bytes.
    if (lead == 0xE0) low = 0xA0;
    // ED followed by A0 or more would encode a surrogate, U+D800 to U+DFFF.
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (text.size() < length) return 0;
  const auto second = static_cast<unsigned char>(text[1]);
  if (second < low || second > high) return 0;
  for (std::size_t i = 2; i < length; ++i) {
    if (!IsContinuation(static_cast<unsigned char>(text[i]))) return 0;
  }
  return length;
}

}  // namespace

// Decodes the character at `at` and moves `at` past it. The position must lie inside the text,
// since the byte there is read unconditionally.
char32_t NextCharacter(std::string_view text, std::size_t& at) {
  const std::size_t length = Utf8SequenceLength(text.substr(at));
  const auto lead = static_cast<unsigned char>(text[at]);
  if (length == 0) {
    // One byte is consumed even when the lead promised more, so decoding picks up again at the
    // very next byte and loops over a text still end.
    ++at;
    return kLoneByteBase + lead;
  }
  static constexpr unsigned char kLeadMask[] = {0, 0x7F, 0x1F, 0x0F, 0x07};
  // The mask strips the length bits from the lead byte. For C3 A9, C3 gives 3, and 3 shifted by 6
  // joined with 29 hex gives U+00E9.
  char32_t c = lead & kLeadMask[length];
  for (std::size_t i = 1; i < length; ++i) c = (c << 6) | (static_cast<unsigned char>(text[at + i]) & 0x3F);
  at += length;
  return c;
}

void AppendCharacter(std::string& text, char32_t c) {
  if (c < 0x80) {
    text.push_back(static_cast<char>(c));
  } else if (c >= kLoneByteBase + 0x80 && c <= kLoneByteBase + 0xFF) {
    // This range has to be tested before the three-byte form, which would otherwise turn one
    // original byte into three.
    text.push_back(static_cast<char>(c - kLoneByteBase));
  } else if (c < 0x800) {
    text.push_back(static_cast<char>(0xC0 | (c >> 6)));
    text.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    text.push_back(static_cast<char>(0xE0 | (c >> 12)));
    text.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    text.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    text.push_back(static_cast<char>(0xF0 | (c >> 18)));
    text.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    text.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    text.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

// A malformed byte counts as one character.
std::size_t CharacterCount(std::string_view text) {
  std::size_t count = 0;
  for (std::size_t at = 0; at < text.size(); ++count) NextCharacter(text, at);
  return count;
}

// The result is in bytes and may fall inside a multi-byte character.
std::size_t SharedPrefixLength(std::string_view a, std::string_view b) {
  const std::size_t n = std::min(a.size(), b.size());
  std::size_t at = 0;
  for (; at + 8 <= n; at += 8) {
    std::uint64_t x = 0;
    std::uint64_t y = 0;
    // memcpy allows reading eight bytes from an address that is not aligned for a 64-bit integer.
    std::memcpy(&x, a.data() + at, 8);
    std::memcpy(&y, b.data() + at, 8);
    if (x == y) continue;
    // The XOR has its first set bit in the first differing byte, seen from the low end on
    // little-endian machines and from the high end on big-endian ones. A difference in the fourth
    // byte gives a bit from 24 to 31, and dividing by 8 gives 3.
    const int bit = std::endian::native == std::endian::little ? std::countr_zero(x ^ y) : std::countl_zero(x ^ y);
    return at + static_cast<std::size_t>(bit) / 8;
  }
  while (at < n && a[at] == b[at]) ++at;
  return at;
}

std::string ShowControlCharacters(std::string_view text) {
  const auto isControl = [](char32_t c) {
    return c < 0x20 || c == 0x7F || (c >= 0x80 && c <= 0x9F) || (c >= kLoneByteBase + 0x80 && c <= kLoneByteBase + 0x9F);
  };
  std::size_t at = 0;
  while (at < text.size()) {
    // Decoding moves a copy of the position, so `at` still stands on the control character when
    // the loop breaks.
    std::size_t next = at;
    if (isControl(NextCharacter(text, next))) break;
    at = next;
  }
  if (at == text.size()) return std::string(text);  // the usual case: nothing to show
  std::string shown(text.substr(0, at));
  static constexpr char kHex[] = "0123456789abcdef";
  while (at < text.size()) {
    const char32_t c = NextCharacter(text, at);
    if (!isControl(c)) {
      AppendCharacter(shown, c);
    } else if (c == '\n') {
      shown += "\\n";
    } else if (c == '\r') {
      shown += "\\r";
    } else if (c == '\t') {
      shown += "\\t";
    } else if (c >= 0x80 && c <= 0x9F) {
      shown += std::string("\\u00") + kHex[c >> 4] + kHex[c & 0xF];
    } else {
      const unsigned byte = c >= kLoneByteBase ? static_cast<unsigned>(c - kLoneByteBase) : static_cast<unsigned>(c);
      shown += std::string("\\x") + kHex[byte >> 4] + kHex[byte & 0xF];
    }
  }
  return shown;
}

std::string ReplaceAll(std::string_view text, std::string_view from, std::string_view to) {
  std::string result;
  // An empty search text would match at every position without advancing.
  if (from.empty()) return std::string(text);
  std::size_t start = 0;
  for (auto hit = text.find(from); hit != std::string_view::npos; hit = text.find(from, start)) {
    result.append(text.substr(start, hit - start)).append(to);
    // The search resumes after the match and does not look at inserted text: replacing "aa" by "a"
    // in "aaa" gives "aa".
    start = hit + from.size();
  }
  result.append(text.substr(start));
  return result;
}

namespace {

// The power of ten of a decimal number's first significant digit ("0.005" gives -3,
// "120e2" gives 4), counted without overflow however long the text.
long long DecimalExponent(std::string_view number) {
  constexpr long long kFar = 1LL << 40;
  const auto e = number.find('e');
  const std::string_view mantissa = number.substr(0, e);
  long long exponent = 0;
  if (e != std::string_view::npos) {
    std::size_t at = e + 1;
    const bool down = at < number.size() && number[at] == '-';
    if (at < number.size() && (number[at] == '+' || number[at] == '-')) ++at;
    // Stopping once the value reaches kFar leaves ample room for the last multiplication by 10.
    for (; at < number.size() && exponent < kFar; ++at) exponent = exponent * 10 + (number[at] - '0');
    if (down) exponent = -exponent;
  }
  const auto point = std::min(mantissa.find('.'), mantissa.size());
  const auto first = mantissa.find_first_of("123456789");
  // A number with no significant digit is zero, so it is reported as far too small rather than too
  // large.
  if (first == std::string_view::npos) return -kFar;
  const long long position = first < point ? static_cast<long long>(point - first) - 1
                                           : -static_cast<long long>(first - point);
  return position + exponent;
}

}  // namespace

// Reads the number at the start of the text after dropping spaces, tabs and line feeds anywhere in
// it: "1 234.5 kg" gives 1234.5. Text without leading digits gives 0.
double ReadLeadingNumber(std::string_view text) {
  std::string compact;
  for (const char c : text) {
    if (c != ' ' && c != '\t' && c != '\n') compact.push_back(c);
  }
  std::string number;
  std::size_t i = 0;
  // Reading past the end yields a null character, which matches no test below and so ends the
  // loops without separate bounds checks.
  const auto at = [&](std::size_t k) { return k < compact.size() ? compact[k] : '\0'; };
  const auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
  bool negative = false;
  if (at(i) == '+' || at(i) == '-') negative = compact[i++] == '-';
  bool digits = false;
  bool point = false;
  for (;; ++i) {
    const char c = at(i);
    if (isDigit(c)) {
      digits = true;
    } else if (c == '.' && !point) {
      point = true;
    } else {
      break;
    }
    number.push_back(c);
  }
  if (!digits) return 0.0;
  const char e = at(i);
  if (e == 'e' || e == 'E' || e == 'd' || e == 'D') {
    std::size_t k = i + 1;
    // Any of the four exponent letters is rewritten as "e", the one from_chars knows: "1d3" gives
    // 1000.
    std::string exponent = "e";
    if (at(k) == '+' || at(k) == '-') exponent.push_back(compact[k++]);
    // The exponent is taken over when a digit follows; "5e+" therefore reads as 5.
    if (isDigit(at(k))) {
      while (isDigit(at(k))) exponent.push_back(compact[k++]);
      number += exponent;
    }
  }
  // from_chars ignores the locale: the point is "." everywhere.
  double value = 0.0;
  const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
  // from_chars reports overflow and underflow with the same error and leaves value alone, so the
  // size of the number decides: "1e400" becomes infinity and "1e-400" becomes 0.
  if (error == std::errc::result_out_of_range) value = DecimalExponent(number) < 0 ? 0.0 : HUGE_VAL;
  (void)end;
  return negative ? -value : value;
}

// A tie goes to the even neighbour: 2.5 gives 2 and 3.5 gives 4.
double RoundHalfEven(double value) {
  // nearbyint follows the default rounding mode, which is to nearest, ties to even.
  return std::nearbyint(value);
}

}  // namespace diagnostics
