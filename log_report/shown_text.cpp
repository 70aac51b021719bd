/*
 * Makes log text printable, fits it to a width and formats times and rates. Widths count
 * characters, not bytes, so cutting and padding step through UTF-8 with the shared helpers. Text
 * should pass through ShownText before it is cut, since an escape written out is longer than the
 * byte it stands for.
 */
#include "log_report/shown_text.h"

#include <cstdint>
#include <cstdio>

#include "diagnostics/text_utils.h"

using diagnostics::AppendCharacter;
using diagnostics::CharacterCount;
using diagnostics::NextCharacter;

namespace log_report {

namespace {
constexpr char32_t kLoneByte = 0xDC00;  // NextCharacter's mark of a byte that is not UTF-8
constexpr std::string_view kEllipsis = "\u2026";
}  // namespace

std::string ShownText(std::string_view text) {
  const std::string controls = diagnostics::ShowControlCharacters(text);
  std::string shown;
  shown.reserve(controls.size());
  for (std::size_t at = 0; at < controls.size();) {
    const char32_t c = NextCharacter(controls, at);
    // The byte's value is the distance from the mark: 0xDCFF is written as `\xff`. The mark itself
    // is a surrogate, which has no valid UTF-8 form.
    if (c >= kLoneByte && c <= kLoneByte + 0xFF) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02x", static_cast<unsigned>(c - kLoneByte));
      shown += hex;
    } else {
      AppendCharacter(shown, c);
    }
  }
  return shown;
}

std::string CutEnd(std::string_view text, std::size_t width) {
  if (CharacterCount(text) <= width) return std::string(text);
  if (width == 0) return "";
  std::string cut;
  std::size_t at = 0;
  // One place is left for the ellipsis: width 4 keeps three characters, width 1 none.
  for (std::size_t n = 0; n + 1 < width; ++n) AppendCharacter(cut, NextCharacter(text, at));
  return cut + std::string(kEllipsis);
}

std::string CutStart(std::string_view text, std::size_t width) {
  const std::size_t count = CharacterCount(text);
  if (count <= width) return std::string(text);
  if (width == 0) return "";
  std::size_t at = 0;
  // With 10 characters and width 4, seven are skipped and the last three follow the ellipsis. `at`
  // ends on a character's first byte, so none is split.
  for (std::size_t skip = count - (width - 1); skip > 0; --skip) NextCharacter(text, at);
  return std::string(kEllipsis) + std::string(text.substr(at));
}

std::string PadRight(std::string_view text, std::size_t width) {
  const std::size_t count = CharacterCount(text);
  return std::string(text) + std::string(count < width ? width - count : 0, ' ');
}

std::string PadLeft(std::string_view text, std::size_t width) {
  const std::size_t count = CharacterCount(text);
  return std::string(count < width ? width - count : 0, ' ') + std::string(text);
}

std::string TimeOfDay(int ms) {
  char text[16];
  const int seconds = ms / 1000;
  // 3723004 ms gives 01:02:03; the milliseconds are dropped, not rounded.
  std::snprintf(text, sizeof text, "%02d:%02d:%02d", seconds / 3600 % 100, seconds / 60 % 60, seconds % 60);
  return text;
}

std::string Rate(std::int64_t octets, std::int64_t ms) {
  // Avoids dividing by zero; the cell stays empty instead.
  if (ms <= 0) return "";
  // 1200000 octets in 5000 ms make 240000 a second, so "240 KB/s" with 1000 octets to the KB.
  return std::to_string(octets * 1000 / ms / 1000) + " KB/s";
}

}  // namespace log_report
