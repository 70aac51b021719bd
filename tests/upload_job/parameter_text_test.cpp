/*
 * Checks how the raw bytes of a parameter file become one line of UTF-8. FirstLineOfText picks the
 * encoding from the byte order mark, converts up to the first carriage return or the byte limit,
 * and throws UnreadableText when the bytes do not fit the encoding. TakeParameterFile turns that
 * outcome into a state, and the file stays or goes accordingly.
 */
#include "upload_job/parameter_text.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/temp_dir.h"
#include "support/test_files.h"
#include "upload_job/parameter_line.h"

using namespace upload_job;

namespace {

// `text` (UTF-8, BMP and beyond) as UTF-16 code units in bytes of the given order.
std::string Utf16(std::u16string_view text, bool bigEndian) {
  std::string bytes;
  for (const char16_t unit : text) {
    const char high = static_cast<char>(unit >> 8);
    const char low = static_cast<char>(unit & 0xFF);
    // The bytes are put in order by hand, so the result does not depend on the machine. Units are
    // not checked, which lets the tests below build lone surrogates.
    bytes += bigEndian ? std::string{high, low} : std::string{low, high};
  }
  return bytes;
}

const std::string kLittleMark = "\xFF\xFE";
const std::string kBigMark = "\xFE\xFF";

}  // namespace

TEST(ParameterText, AByteOrderMarkNamesTheEncoding) {
  // The last character before ".csv" lies beyond the BMP: a surrogate pair in UTF-16 that must
  // come out as one four-byte UTF-8 character.
  const std::u16string line16 = u"[F=C:\\\u0391\u03c1\u03c7\u03b5\u03af\u03bf_\u0424\u0430\u0439\u043b\U0001F600.csv]";
  const std::string line8 = "[F=C:\\\u0391\u03c1\u03c7\u03b5\u03af\u03bf_\u0424\u0430\u0439\u043b\U0001F600.csv]";
  struct Case {
    const char* what;
    std::string head;
    std::string line;
  } cases[] = {
      {"UTF-8", "\xEF\xBB\xBF" + line8 + "\r\n[S=next]", line8},
      {"UTF-16, little end first", kLittleMark + Utf16(line16 + u"\r\n[S=next]", false), line8},
      {"UTF-16, big end first", kBigMark + Utf16(line16 + u"\r\n[S=next]", true), line8},
      {"a line feed alone does not end it", kLittleMark + Utf16(u"[S=a]\n[U=b]\r", false), "[S=a]\n[U=b]"},
      {"a mark and nothing else", "\xEF\xBB\xBF", ""},
      {"no mark: plain text", "[S=a]\r\n", "[S=a]"},
  };
  for (const auto& c : cases) EXPECT_EQ(FirstLineOfText(c.head, 1000), c.line) << c.what;
}

TEST(ParameterText, TheLineStopsBeforeACharacterThatWouldPassTheLimit) {
  // Greek capitals take two bytes each in UTF-8.
  EXPECT_EQ(FirstLineOfText(kLittleMark + Utf16(u"\u0391\u0392\u0393", false), 5), "\u0391\u0392");
  // The mark does not count towards the limit. Two letters take 4 of the 5 bytes and a third would
  // need 6, so the line ends after the second instead of in the middle of a letter.
  EXPECT_EQ(FirstLineOfText("\xEF\xBB\xBF\u0391\u0392\u0393", 5), "\u0391\u0392");
  EXPECT_EQ(FirstLineOfText("abcdef", 4), "abcd");
}

// The little-endian UTF-32 mark begins with the UTF-16 one, so the zero bytes after it have to
// give it away. Both UTF-32 strings pass their length of 8, as a plain literal would end at its
// first NUL.
TEST(ParameterText, BytesThatBreakTheirEncodingAreRefused) {
  struct Case {
    const char* what;
    std::string head;
  } cases[] = {
      {"UTF-32", std::string("\xFF\xFE\x00\x00[\x00\x00\x00", 8)},
      {"UTF-32, big end first", std::string("\x00\x00\xFE\xFF\x00\x00\x00[", 8)},
      {"not UTF-8 after its mark", "\xEF\xBB\xBF[F=\xE9t\xE9]"},
      {"half a UTF-16 character", kLittleMark + Utf16(u"[S=a]", false) + "x"},
      {"a low surrogate alone", kLittleMark + Utf16(u"[S=\xDC00]", false)},
      {"a high surrogate alone", kLittleMark + Utf16(u"[S=\xD800]", false)},
      {"UTF-16 without a mark", Utf16(u"[S=a]\r\n", false)},
  };
  for (const auto& c : cases) EXPECT_THROW(FirstLineOfText(c.head, 1000), UnreadableText) << c.what;
}

// Refused text is left where it was, with the reason for the log.
TEST(ParameterText, AFileThatIsNoTextIsLeftInPlaceWithItsReason) {
  test_support::TempDir dir;
  const auto path = (dir.path() / "Zanth_Tools_Data_Upload_u.txt").string();
  // Without a mark this is taken for plain text, and the zero byte beside every ASCII character is
  // what the reason names.
  test_support::WriteWholeFile(path, Utf16(u"[S=a]\r\n", false));
  const ParameterFile file = TakeParameterFile(path, "1-abcd");
  EXPECT_EQ(file.state, ParameterFile::State::Unreadable);
  EXPECT_NE(file.why.find("NUL"), std::string::npos) << file.why;
  EXPECT_TRUE(std::filesystem::exists(path));

  // The same path with a mark is readable, and then the file must be gone from its place once
  // taken.
  test_support::WriteWholeFile(path, kLittleMark + Utf16(u"[S=\u0391]\r\n", false));
  const ParameterFile read = TakeParameterFile(path, "1-abcd");
  EXPECT_EQ(read.state, ParameterFile::State::Read);
  EXPECT_EQ(read.line, "[S=\u0391]");
  EXPECT_FALSE(std::filesystem::exists(path));
}
