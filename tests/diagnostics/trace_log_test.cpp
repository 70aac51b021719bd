/*
 * Pins down the exact text that TraceLog, TraceLogEncadre and SauveTraceLog produce. Entries
 * gather in the shared ListeLog, which the tests read back through Lines(); SauveTraceLog then
 * writes them as one block to a log file named after the date and empties the list. Expected
 * stamps such as 14:05:09:042 and 20240115 hold because the fixture supplies the time through
 * `now`, which a test may move.
 */
#include "diagnostics/text_utils.h"
#include "diagnostics/trace_log.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "support/diagnostics_fixture.h"
#include "support/temp_dir.h"

using namespace Lib_Tools_Data_Upload;
using namespace diagnostics;
using test_support::DiagnosticsTest;

class TraceLogTest : public DiagnosticsTest {};

TEST_F(TraceLogTest, PrefixCarriesTimeZoneAndCodes) {
  // A negative zone prints as a blank. A code of -1 prints as "=", and other codes as one base-36
  // digit, so 10 gives A and 35 gives Z. Only when both codes are -2 does "Debug" replace zone and
  // codes; a single -2 prints as "=" like -1.
  struct Case {
    std::int16_t zone, code1, code2;
    const char* expected;
  } cases[] = {
      {3, -1, -1, "14:05:09:042 :3:=:=:x"},  {-1, -1, -1, "14:05:09:042 : :=:=:x"},
      {0, -1, -1, "14:05:09:042 :0:=:=:x"},  {-7, -1, -1, "14:05:09:042 : :=:=:x"},
      {2, 4, 9, "14:05:09:042 :2:4:9:x"},    {2, 0, 10, "14:05:09:042 :2:0:A:x"},
      {2, 0, 35, "14:05:09:042 :2:0:Z:x"},   {5, -2, -2, "14:05:09:042 :Debug:x"},
      {5, -2, -1, "14:05:09:042 :5:=:=:x"},  {5, -1, -2, "14:05:09:042 :5:=:=:x"},
  };
  for (const auto& c : cases) {
    ListeLog.Clear();
    TraceLog(c.zone, c.code1, c.code2, "x", false);
    ASSERT_EQ(Lines().size(), 1u);
    EXPECT_EQ(Lines()[0], c.expected);
  }
}

TEST_F(TraceLogTest, TextIsTracedUnchanged) {
  TraceLog(1, -1, -1, "", false);
  TraceLog(1, -1, -1, " :lead and trail ", true);
  EXPECT_EQ(Lines()[0], "14:05:09:042 :1:=:=:");
  EXPECT_EQ(Lines()[1], "14:05:09:042 :1:=:=: :lead and trail ");
}

TEST_F(TraceLogTest, FramedEntryHasRulesAsLongAsTheTextInCharacters) {
  // The text is 9 bytes but 7 characters, since each accented letter takes two bytes in UTF-8, so
  // both rules must have 7 signs.
  TraceLogEncadre(2, -1, -1, "d\xC3\xA9j\xC3\xA0 vu", "=", true);
  // Empty text still gives three entries, the rules having length zero, and zone -1 shows as a
  // blank.
  TraceLogEncadre(-1, -1, -1, "", "=", true);
  const std::vector<std::string> expected = {
      "14:05:09:042 :2:=:=:=======", "14:05:09:042 :2:=:=:d\xC3\xA9j\xC3\xA0 vu",
      "14:05:09:042 :2:=:=:=======", "14:05:09:042 : :=:=:",
      "14:05:09:042 : :=:=:",        "14:05:09:042 : :=:=:",
  };
  EXPECT_EQ(Lines(), expected);
}

TEST_F(TraceLogTest, FramedEntryWithoutFrameCharacterStillTracesItsText) {
  NoZoneMax = 8;
  TraceLogEncadre(1, -1, -1, "text", "", true);
  const auto masked = test_support::MaskTimes(Lines());
  // Each of the two rules fails and is reported as a framed entry of its own.
  ASSERT_EQ(masked.size(), 7u);
  // Three lines report the first rule, one carries the text and three report the second rule,
  // which makes 7. The text is therefore at index 3 and the two messages sit at 1 and 5, inside
  // their frames.
  EXPECT_EQ(masked[3], "T :1:=:=:text");
  EXPECT_NE(masked[1].find("Sub:TraceLogEncadre Zone: 1"), std::string::npos);
  EXPECT_NE(masked[1].find("(Line: 62800)"), std::string::npos);
  EXPECT_NE(masked[5].find("(Line: 62820)"), std::string::npos);
}

class SauveTraceLogTest : public DiagnosticsTest {
 protected:
  std::string ReadFile(const std::filesystem::path& path) {
    // Binary mode keeps the \r\n endings on every platform, so the comparison sees the bytes as
    // written.
    std::ifstream in(path, std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    return content.str();
  }
  test_support::TempDir dir;
};

TEST_F(SauveTraceLogTest, AppendsOneBlockWithBannersAndEmptiesTheList) {
  TraceLog(2, -1, -1, "first", false);
  TraceLog(-1, -1, -1, "second", false);
  // The prefix is not a folder: date and extension are glued straight on, so "Upload_" becomes
  // Upload_20240115.log.
  const std::string prefix = (dir.path() / "Upload_").string();
  SauveTraceLog(prefix);
  EXPECT_TRUE(Lines().empty());
  const std::string expected =
      "14:05:09:042 : :=:=:======================\r\n"
      "14:05:09:042 : :=:=:===== Upload FTP =====\r\n"
      "14:05:09:042 : :=:=:======================\r\n"
      "14:05:09:042 :2:=:=:first\r\n"
      "14:05:09:042 : :=:=:second\r\n"
      "14:05:09:042 : :=:=:======================\r\n";
  EXPECT_EQ(ReadFile(dir.path() / "Upload_20240115.log"), expected);

  // A second save on the same date must add a complete block, banners included, after the first
  // one and leave the earlier bytes alone.
  TraceLog(3, -1, -1, "third", false);
  SauveTraceLog(prefix);
  const std::string second =
      "14:05:09:042 : :=:=:======================\r\n"
      "14:05:09:042 : :=:=:===== Upload FTP =====\r\n"
      "14:05:09:042 : :=:=:======================\r\n"
      "14:05:09:042 :3:=:=:third\r\n"
      "14:05:09:042 : :=:=:======================\r\n";
  EXPECT_EQ(ReadFile(dir.path() / "Upload_20240115.log"), expected + second);
}

TEST_F(SauveTraceLogTest, PrefixEndingInAFolderGivesADateOnlyName) {
  TraceLog(-1, -1, -1, "x", false);
  SauveTraceLog(dir.path().string() + "/");
  EXPECT_TRUE(std::filesystem::exists(dir.path() / "20240115.log"));
}

TEST_F(SauveTraceLogTest, EmptyListTouchesNoFile) {
  const auto log = dir.path() / "Upload_20240115.log";
  SauveTraceLog((dir.path() / "Upload_").string());
  EXPECT_FALSE(std::filesystem::exists(log));
  // The temporary stream closes at the end of this statement, so "kept" is on disk before the next
  // save could touch the file.
  std::ofstream(log) << "kept";
  SauveTraceLog((dir.path() / "Upload_").string());
  EXPECT_EQ(ReadFile(log), "kept");
}

// A missing folder is made; a log that still cannot be written is handed, block and all, to
// whoever can tell somebody, and the list is emptied all the same.
TEST_F(SauveTraceLogTest, AMissingFolderIsMadeAndAnUnwritableLogIsToldOf) {
  TraceLog(-1, -1, -1, "x", false);
  SauveTraceLog((dir.path() / "new" / "folders" / "Upload_").string());
  EXPECT_TRUE(std::filesystem::exists(dir.path() / "new" / "folders" / "Upload_20240115.log"));

  // A plain file stands where the log's folder would have to be, so that folder cannot be made.
  std::ofstream(dir.path() / "a file") << "not a folder";
  std::vector<std::pair<std::string, std::string>> lost;
  SetLostLogHandler([&](const std::string& heading, const std::string& block) { lost.emplace_back(heading, block); });
  TraceLog(-1, -1, -1, "y", false);
  SauveTraceLog((dir.path() / "a file" / "Upload_").string());
  EXPECT_TRUE(Lines().empty());
  ASSERT_EQ(lost.size(), 1u);
  EXPECT_EQ(lost[0].first,
            "the log file " + (dir.path() / "a file" / "Upload_20240115.log").string() + " could not be written; its block:");
  EXPECT_NE(lost[0].second.find("14:05:09:042 : :=:=:y\r\n"), std::string::npos) << lost[0].second;
}

TEST_F(SauveTraceLogTest, DateStampIsTakenWhenWriting) {
  now = test_support::MakeTime(2025, 12, 31, 23, 59, 59, 999);
  TraceLog(-1, -1, -1, "x", false);
  // The entry is traced in the last millisecond of 2025 and saved just after midnight; the file
  // name must follow the second moment, giving 20260101.
  now = test_support::MakeTime(2026, 1, 1, 0, 0, 0, 1);
  SauveTraceLog((dir.path() / "U_").string());
  EXPECT_TRUE(std::filesystem::exists(dir.path() / "U_20260101.log"));
}

// Text from outside (parameters, replies, names) can never add a line of its own, steer a
// terminal, or show the password.
TEST_F(TraceLogTest, ControlCharactersAreShownAndTheSecretsAreHidden) {
  HideInTrace("s3cret");
  HideInTrace("s3cret-too");  // one that holds the other is hidden whole
  HideInTrace("abc");         // too short to tell from ordinary text
  struct Case {
    // A std::string, because one case holds a nul byte in the middle and a C string would end
    // there.
    std::string text;
    std::string shown;
  } cases[] = {
      {"\\out\\ tab\there", "\\out\\ tab\\there"},
      {"a\nUpload: Verified: forged", "a\\nUpload: Verified: forged"},
      {"esc \x1b[31mred\x1b[0m", "esc \\x1b[31mred\\x1b[0m"},
      {"c1 \xC2\x9B and lone \x9B", "c1 \\u009b and lone \\x9b"},
      {"del \x7F nul " + std::string(1, '\0') + "!", "del \\x7f nul \\x00!"},
      {"Unable to conect to 'h:21 [P=s3cret'", "Unable to conect to 'h:21 [P=****'"},
      {"530 s3cret is wrong, s3cret", "530 **** is wrong, ****"},
      {"407 s3cret-too, then s3cret, abc", "407 ****, then ****, abc"},
      {"\xC3\xA9t\xC3\xA9 stays", "\xC3\xA9t\xC3\xA9 stays"},
  };
  for (const auto& c : cases) {
    ListeLog.Clear();
    TraceLogEncadre(1, -1, -1, c.text, "=", true);
    const auto masked = test_support::MaskTimes(Lines());
    ASSERT_EQ(masked.size(), 3u) << c.text;
    EXPECT_EQ(masked[1], "T :1:=:=:" + c.shown);
    // The rule is measured on the text as shown, after escaping and hiding. "530 **** is wrong,
    // ****" has 23 characters, so 23 signs are expected, which also keeps the secret's length out
    // of the frame.
    EXPECT_EQ(masked[0], "T :1:=:=:" + std::string(diagnostics::CharacterCount(c.shown), '='));
  }
}
