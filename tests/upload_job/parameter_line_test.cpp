/*
 * Follows a job's parameters from the command line to their values. A key on the command line
 * names a parameter file, the first line of that file holds bracketed tags, and a tag's value is
 * read as text, as a 16-bit number or as an opt-in digit. The tables fix how absent, empty and
 * malformed input are told apart at these steps.
 */
#include "upload_job/parameter_line.h"
#include "upload_job/process.h"

#include <gtest/gtest.h>

#include "support/test_files.h"
#include "support/temp_dir.h"


using namespace upload_job;

// Spaces around the key are dropped, and its length counts in characters, not bytes: "\xC3\xA9" is
// two bytes but one UTF-8 character, so it is a key, while "ab" is not.
TEST(ParameterLine, KeyOnlyForABarAndOneCharacter) {
  struct Case {
    const char* commandLine;
    std::optional<std::string> key;
  } cases[] = {
      {"|7", "7"},   {"  |7  ", "7"}, {"|", std::nullopt}, {"|ab", std::nullopt},
      {"", std::nullopt}, {"7|", std::nullopt}, {"|\xC3\xA9", "\xC3\xA9"}, {"[S=x]", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(KeyOfCommandLine(c.commandLine), c.key) << c.commandLine;
  EXPECT_EQ(ParameterFilePath("/opt/job", "3"), std::string("/opt/job") + kFolderSeparator + "Zanth_Tools_Data_Upload_3.txt");
}

TEST(ParameterLine, TagsAreReadFromTheirFirstOccurrenceUpToTheFirstBracket) {
  struct Case {
    const char* line;
    const char* tag;
    std::optional<std::string> value;
  } cases[] = {
      {"[S=host][U=me]", "[S=", "host"},
      {"x [s=lower] y", "[S=", "lower"},
      {"[S=first][S=second]", "[S=", "first"},
      {"[D=a]b]", "[D=", "a"},
      {"[S=h[U=x]", "[S=", "h[U=x"},
      {"[S=h[U=x]", "[U=", "x"},
      {"[S=open", "[S=", std::nullopt},
      {"[S=]", "[S=", ""},
      {"no tags", "[S=", std::nullopt},
      {"[F=C:\\dir\\file name.csv]", "[F=", "C:\\dir\\file name.csv"},
      {"[P= spaced ]", "[P=", " spaced "},
  };
  // No value means the tag is absent or unclosed; "[S=]" gives an empty one. An unclosed tag runs
  // on into the next: "[S=h[U=x]" gives "h[U=x" for S and still "x" for U.
  for (const auto& c : cases) EXPECT_EQ(ReadTag(c.line, c.tag), c.value) << c.line << " " << c.tag;
}

TEST(ParameterLine, NumbersRoundHalfToEvenAndStayInRange) {
  struct Case {
    const char* value;
    std::optional<std::int16_t> number;
  } cases[] = {
      {"", 0},       {"abc", 0},         {"2", 2},         {"2.5", 2},        {"3.5", 4},
      {"-0.5", 0},   {"40000", std::nullopt}, {"-32768", -32768}, {"32767", 32767},
      {"32767.6", std::nullopt}, {" 1 ", 1}, {"1e3", 1000}, {"1e9", std::nullopt}, {"7x", 7},
  };
  // Text without a number gives 0, so no value stands for out of range. The range is checked after
  // rounding: 32767.6 becomes 32768, one too many for 16 bits.
  for (const auto& c : cases) EXPECT_EQ(ReadTagNumber(c.value), c.number) << c.value;
}

TEST(ParameterLine, FirstLineEndsAtTheFirstCarriageReturnOnly) {
  test_support::TempDir dir;
  const auto path = (dir.path() / "p.txt").string();
  struct Case {
    std::string content;
    std::string line;
  } cases[] = {
      {"[S=a]\r\n[S=b]\r\n", "[S=a]"},
      {"[S=a]\n[U=b]\n[P=c]\r\nrest", "[S=a]\n[U=b]\n[P=c]"},
      {"no end", "no end"},
      {"\r\nsecond", ""},
      {std::string(40000, 'x') + "[S=far]", std::string(40000, 'x') + "[S=far]"},
  };
  for (const auto& c : cases) {
    test_support::WriteWholeFile(path, c.content);
    EXPECT_EQ(ReadFirstLine(path), c.line);
  }
  // An empty file has no line at all, unlike one that starts with "\r\n", whose first line is
  // empty; a missing file throws.
  test_support::WriteWholeFile(path, "");
  EXPECT_EQ(ReadFirstLine(path), std::nullopt);
  EXPECT_THROW(ReadFirstLine((dir.path() / "missing").string()), std::exception);
}

TEST(ParameterLine, AnOptInTagIsAbsentOrExactlyOneOfItsDigits) {
  struct Case {
    const char* line;
    int value;
    std::optional<std::string> refused;
  } cases[] = {
      {"[S=x]", 0, std::nullopt},     {"[T=0]", 0, std::nullopt},  {"[t=1]", 1, std::nullopt},
      {"[T=2]", 0, "2"},              {"[T=yes]", 0, "yes"},       {"[T=Y]", 0, "Y"},
      {"[T=true]", 0, "true"},        {"[T=]", 0, ""},             {"[T= 1]", 0, " 1"},
      {"[T=01]", 0, "01"},            {"[T=1.0]", 0, "1.0"},       {"[T=1][T=yes]", 1, std::nullopt},
  };
  for (const auto& c : cases) {
    // The 1 is the highest digit accepted, so "[T=2]" is refused here. A refused value also reads
    // as 0, the same as an absent tag, so callers must look at refused to tell them apart.
    const OptInValue read = ReadOptInTag(c.line, {"[T=", 1});
    EXPECT_EQ(read.value, c.value) << c.line;
    EXPECT_EQ(read.refused, c.refused) << c.line;
  }
  EXPECT_EQ(ReadOptInTag("[R=9]", {"[R=", 9}).value, 9);
}
