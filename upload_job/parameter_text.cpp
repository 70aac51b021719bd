/*
 * Picks a decoder by the mark at the start of the bytes and returns the first line as UTF-8. The
 * two Unicode decoders go character by character and share AppendWithin for the size limit; text
 * without a mark is cut first and converted whole. Bytes that break their encoding end in
 * UnreadableText.
 */
#include "upload_job/parameter_text.h"

#include <algorithm>

#include "diagnostics/platform_text.h"
#include "diagnostics/text_utils.h"

namespace upload_job {

namespace {

constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";
constexpr std::string_view kUtf16LittleMark = "\xFF\xFE";
constexpr std::string_view kUtf16BigMark = "\xFE\xFF";
// The explicit length keeps the NUL bytes. Without it this mark would shrink to the UTF-16 one,
// and the next to an empty text that every head starts with.
constexpr std::string_view kUtf32LittleMark{"\xFF\xFE\x00\x00", 4};
constexpr std::string_view kUtf32BigMark{"\x00\x00\xFE\xFF", 4};
// NextCharacter's stand-ins for bytes that start no valid UTF-8 sequence.
constexpr char32_t kLoneBytesFirst = 0xDC80;
constexpr char32_t kLoneBytesLast = 0xDCFF;

// Appends `c` unless it would take `text` past `maxBytes`; false then.
bool AppendWithin(std::string& text, char32_t c, std::size_t maxBytes) {
  std::string encoded;
  diagnostics::AppendCharacter(encoded, c);
  // The whole encoded character is measured first: with 9 of 10 bytes used, a 3-byte character is
  // left out, never split.
  if (text.size() + encoded.size() > maxBytes) return false;
  text += encoded;
  return true;
}

std::string Utf8Line(std::string_view bytes, std::size_t maxBytes) {
  std::string line;
  for (std::size_t at = 0; at < bytes.size() && bytes[at] != '\r';) {
    const char32_t c = diagnostics::NextCharacter(bytes, at);
    if (c >= kLoneBytesFirst && c <= kLoneBytesLast) {
      throw UnreadableText("it is marked as UTF-8 but is not UTF-8");
    }
    if (!AppendWithin(line, c, maxBytes)) break;
  }
  return line;
}

std::string Utf16Line(std::string_view bytes, bool bigEndian, std::size_t maxBytes) {
  const auto unit = [&](std::size_t at) {
    const auto first = static_cast<unsigned char>(bytes[at]);
    const auto second = static_cast<unsigned char>(bytes[at + 1]);
    return static_cast<char32_t>(bigEndian ? (first << 8) | second : (second << 8) | first);
  };
  std::string line;
  for (std::size_t at = 0; at < bytes.size();) {
    if (at + 2 > bytes.size()) throw UnreadableText("it is marked as UTF-16 but ends in half a character");
    char32_t c = unit(at);
    at += 2;
    // Whole units are compared, so a 0x0D byte inside another character, such as U+0D05, does not
    // end the line.
    if (c == U'\r') break;
    if (c >= 0xDC00 && c <= 0xDFFF) throw UnreadableText("it is marked as UTF-16 but is not UTF-16");
    if (c >= 0xD800 && c <= 0xDBFF) {
      // At the end of the bytes low becomes 0, which fails the range test below, so a first half
      // without its second is refused.
      const char32_t low = at + 2 <= bytes.size() ? unit(at) : U'\0';
      if (low < 0xDC00 || low > 0xDFFF) throw UnreadableText("it is marked as UTF-16 but is not UTF-16");
      // For example D83D and DE00 give 0x10000 + 0xF400 + 0x200 = 0x1F600.
      c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
      at += 2;
    }
    if (!AppendWithin(line, c, maxBytes)) break;
  }
  return line;
}

std::string CodePageLine(std::string_view bytes, std::size_t maxBytes) {
  // Without a carriage return find gives npos, the largest value, so min falls back to maxBytes.
  const std::string_view line = bytes.substr(0, std::min(bytes.find('\r'), maxBytes));
  if (line.find('\0') != std::string_view::npos) {
    throw UnreadableText("it holds NUL bytes: UTF-16 without a byte-order mark, or no text");
  }
  // The starter writes the file in the system's code page.
  return diagnostics::FromSystemCodePage(line);
}

}  // namespace

// UTF-16 needs the most: two bytes for a letter that is one byte in UTF-8. A limit of 10 gives 24:
// the mark, ten such letters and one more unit. The even sum keeps the cut between units.
std::size_t HeadBytesFor(std::size_t maxBytes) { return 2 * maxBytes + 4; }

std::string FirstLineOfText(std::string_view head, std::size_t maxBytes) {
  // Tested first because the little-endian UTF-32 mark begins with the UTF-16 one.
  if (head.starts_with(kUtf32LittleMark) || head.starts_with(kUtf32BigMark)) {
    throw UnreadableText("it is marked as UTF-32, which is not read");
  }
  if (head.starts_with(kUtf8Mark)) return Utf8Line(head.substr(kUtf8Mark.size()), maxBytes);
  if (head.starts_with(kUtf16LittleMark)) return Utf16Line(head.substr(kUtf16LittleMark.size()), false, maxBytes);
  if (head.starts_with(kUtf16BigMark)) return Utf16Line(head.substr(kUtf16BigMark.size()), true, maxBytes);
  return CodePageLine(head, maxBytes);
}

}  // namespace upload_job
