/*
 * Checks how a recorded failure becomes a report in the trace. The record is four shared variables
 * (number, source, description, line) that must be filled before TraceLogErreur runs; it formats
 * them with the caller's zone and source and traces the text between two rules, so one report is
 * three lines. ProcedureSteps fills that record from a thrown failure and then makes the same
 * report. NoZoneMax and ListeLog are shared too, so tests set or clear them where the compared
 * lines depend on them.
 */
#include "diagnostics/error_reporter.h"

#include <gtest/gtest.h>

#include "diagnostics/failure_kinds.h"
#include "diagnostics/procedure_steps.h"
#include "diagnostics/text_utils.h"
#include "diagnostics/trace_log.h"
#include "support/diagnostics_fixture.h"

using namespace Lib_Tools_Data_Upload;
using namespace diagnostics;
using test_support::DiagnosticsTest;
using test_support::MaskTimes;

class TraceLogErreurTest : public DiagnosticsTest {
 protected:
  void SetRecord(std::int32_t number, std::string source, std::string description,
                 std::int32_t line) {
    lErrNumber = number;
    sErrSource = std::move(source);
    sErrDescription = std::move(description);
    lErrLine = line;
  }
  // The text line of the one framed entry traced.
  std::string Reported() {
    // EXPECT rather than ASSERT, because a failing ASSERT returns void and cannot stand in a
    // function with a result. The size is tested again below so that index 1 is not read from a
    // shorter list.
    EXPECT_EQ(Lines().size(), 3u);
    return Lines().size() == 3 ? MaskTimes(Lines())[1] : std::string();
  }
};

TEST_F(TraceLogErreurTest, ReportsNumberDescriptionLineSourceAndZone) {
  // Without this the cap would still be 0 and zone 3 would be reported as 0.
  NoZoneMax = 8;
  SetRecord(5, "Zanth_Production_Upload", "D", 340);
  TraceLogErreur(3, "Cls_FTP:OpenConnection");
  const auto masked = MaskTimes(Lines());
  const std::string text = "Err:5 (D (Line: 340))  Source:Cls_FTP Sub:OpenConnection Zone: 3";
  ASSERT_EQ(masked.size(), 3u);
  EXPECT_EQ(masked[1], "T :3:=:=:" + text);
  EXPECT_EQ(masked[0], "T :3:=:=:" + std::string(text.size(), '='));
  EXPECT_EQ(masked[2], masked[0]);
}

// A number 1000 above -2147221504 is shown as 1000 and brings the record's source with it unless
// that is blank, while offsets 0 and 65535 leave the number as it is. Zone 9 is cut to the cap of
// 8, and zone -1 leaves the zone out.
TEST_F(TraceLogErreurTest, MessageFieldsFollowTheRecord) {
  struct Case {
    std::int32_t number;
    const char* errSource;
    std::int32_t line;
    std::int16_t zone;
    const char* source;
    const char* expected;
  } cases[] = {
      {1000, "Comp", 0, -1, "", "T : :=:=:Err:1000 (D)"},
      {-2147221504 + 1000, "Comp", 0, -1, "", "T : :=:=:Err:1000 (D) (Source: Comp)"},
      {-2147221504 + 1000, " ", 0, -1, "", "T : :=:=:Err:1000 (D)"},
      {-2147221504, "Comp", 0, -1, "", "T : :=:=:Err:-2147221504 (D)"},
      {-2147221504 + 65535, "Comp", 0, -1, "", "T : :=:=:Err:-2147155969 (D)"},
      {7, "S", 12, 9, "A:B", "T :8:=:=:Err:7 (D (Line: 12))  Source:A Sub:B Zone: 8"},
      {7, "S", 0, 0, "   ", "T :0:=:=:Err:7 (D) Zone: 0"},
  };
  NoZoneMax = 8;
  for (const auto& c : cases) {
    ListeLog.Clear();
    SetRecord(c.number, c.errSource, "D", c.line);
    TraceLogErreur(c.zone, c.source);
    EXPECT_EQ(Reported(), c.expected) << c.number;
  }
}

TEST_F(TraceLogErreurTest, NumberZeroTracesNothing) {
  SetRecord(0, "", "", 0);
  TraceLogErreur(1, "X:Y");
  EXPECT_TRUE(Lines().empty());
}

TEST_F(TraceLogErreurTest, ZoneCapIsZeroUntilStartUpSetsIt) {
  SetRecord(5, "", "D", 0);
  TraceLogErreur(3, "");
  EXPECT_EQ(Reported(), "T :0:=:=:Err:5 (D) Zone: 0");
}

TEST_F(TraceLogErreurTest, LongDescriptionsShowSentenceBreaksAsTwoSpaces) {
  // 100 characters with the line part kept as they are; 101 get ". " turned into two spaces.
  const std::string line = " (Line: 10)";
  // 8 characters of base, 81 of filler and 11 of line part make 100.
  const std::string base = "One. Two";
  const std::string at100 = base + std::string(100 - base.size() - line.size(), 'x');
  const std::string at101 = at100 + "y";
  SetRecord(5, "", at100, 10);
  TraceLogErreur(-1, "");
  EXPECT_EQ(Reported(), "T : :=:=:Err:5 (" + at100 + line + ")");
  ListeLog.Clear();
  SetRecord(5, "", at101, 10);
  TraceLogErreur(-1, "");
  EXPECT_EQ(Reported(), "T : :=:=:Err:5 (One  Two" + at101.substr(base.size()) + line + ")");
}

TEST_F(TraceLogErreurTest, LongDescriptionsCountCharactersNotBytes) {
  // 99 characters of which some take two bytes: short enough to keep its ". ".
  std::string text = "A. B";
  while (text.size() < 99 + 20) text += "\xC3\xA9";
  // The loop ends at 120 bytes: 4 plain ones and 58 characters of two bytes, 62 characters in
  // total. A limit counted in bytes would have replaced the ". ".
  ASSERT_LE(CharacterCount(text), 100u);
  SetRecord(5, "", text, 0);
  TraceLogErreur(-1, "");
  EXPECT_NE(Reported().find("A. B"), std::string::npos);
}

TEST_F(TraceLogErreurTest, LineFeedsInTheRecordBecomeSpaces) {
  SetRecord(5, "", "two\nlines", 0);
  TraceLogErreur(-1, "");
  EXPECT_EQ(Reported(), "T : :=:=:Err:5 (two lines)");
}

TEST_F(TraceLogErreurTest, TwoIdenticalFailuresGiveTwoReports) {
  SetRecord(5, "", "D", 0);
  TraceLogErreur(-1, "X:Y");
  TraceLogErreur(-1, "X:Y");
  EXPECT_EQ(Lines().size(), 6u);
}

TEST_F(TraceLogErreurTest, ATraceThatFailsDuringAReportNeverRecursesAndClearsTheGuard) {
  int calls = 0;
  // The observer throws for each of the three lines, and reporting that would trace again and fail
  // again. The busy guard breaks this circle and has to be down afterwards, or the report of error
  // 6 would be lost.
  ListeLog.SetObserver([&](const std::string&) {
    ++calls;
    throw std::runtime_error("list refused");
  });
  SetRecord(5, "", "D", 0);
  TraceLogErreur(-1, "X:Y");
  EXPECT_FALSE(ErrorReporterBusyForTests());
  EXPECT_EQ(calls, 3);  // the rule, the text and the rule: each failure's report is dropped
  ListeLog.SetObserver({});
  ListeLog.Clear();
  SetRecord(6, "", "E", 0);
  TraceLogErreur(-1, "");
  EXPECT_EQ(Reported(), "T : :=:=:Err:6 (E)");
}

TEST_F(TraceLogErreurTest, StepsRecordTheFailureAndGoOn) {
  NoZoneMax = 8;
  auto steps = ProcedureSteps::RecordAndReport("Cls_FTP:OpenConnection", 3);
  int ran = 0;
  EXPECT_FALSE(steps.Run(340, [] { RaiseFailure(FailureKind::FileNotFound, "/x"); }));
  EXPECT_TRUE(steps.Run(350, [&] { ++ran; }));
  // A condition that throws makes Test return true, unlike Run, which returns false after a
  // failure.
  EXPECT_TRUE(steps.Test(360, []() -> bool { throw std::out_of_range("i"); }));
  EXPECT_FALSE(steps.Test(370, [] { return false; }));
  EXPECT_EQ(ran, 1);
  EXPECT_EQ(lErrNumber, 9);
  EXPECT_EQ(lErrLine, 360);
  EXPECT_EQ(sErrSource, "Zanth_Production_Upload");
  const auto masked = MaskTimes(Lines());
  ASSERT_EQ(masked.size(), 6u);
  EXPECT_EQ(masked[1],
            "T :3:=:=:Err:53 (File not found: /x (Line: 340))  Source:Cls_FTP "
            "Sub:OpenConnection Zone: 3");
  EXPECT_EQ(masked[4],
            "T :3:=:=:Err:9 (Subscript out of range: i (Line: 360))  Source:Cls_FTP "
            "Sub:OpenConnection Zone: 3");
}

TEST_F(TraceLogErreurTest, SkipSilentlyRecordsNothing) {
  auto steps = ProcedureSteps::SkipSilently();
  EXPECT_FALSE(steps.Run(10, [] { RaiseFailure(FailureKind::Overflow); }));
  EXPECT_EQ(lErrNumber, 0);
  EXPECT_TRUE(Lines().empty());
}

TEST(NettoieTexte, PutsSystemTextsOnOneLine) {
  EXPECT_EQ(NettoieTexte("a\r\nb\r\n"), "a  b  ");
  // The length 5 is given because the text would otherwise end at the NUL.
  EXPECT_EQ(NettoieTexte(std::string("x\0y\nz", 5)), "x y z");
  EXPECT_EQ(NettoieTexte(""), "");
}
