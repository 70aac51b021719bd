/*
 * Checks that N2S turns a number into text of a given width, with rounding, fill and sign. The
 * ordinary cases go through one table and must trace nothing. A width that is negative or has no
 * room for the point and decimals goes through the error report and still returns a text.
 */
#include "diagnostics/number_format.h"

#include <gtest/gtest.h>

#include <vector>

#include "support/diagnostics_fixture.h"

using namespace Lib_Tools_Data_Upload;
using namespace diagnostics;
using test_support::DiagnosticsTest;

class N2STest : public DiagnosticsTest {
 protected:
  struct Case {
    double value;
    std::int16_t width, decimals;
    const char* fill;
    const char* expected;
  };
  void ExpectAll(const std::vector<Case>& cases) {
    for (const auto& c : cases) {
      EXPECT_EQ(N2S(c.value, c.width, c.decimals, c.fill), c.expected)
          << c.value << " w" << c.width << " d" << c.decimals;
    }
    EXPECT_TRUE(Lines().empty());
  }
};

// The rightmost digits are kept, so 567 in width 2 gives 67. A minus takes the place of a fill
// character (-5 gives -05) and is put in front when there is none, so -123 in width 3 is 4 long.
// Ties go to the even digit: 2.5 gives 002.
TEST_F(N2STest, FormatsLikeTheExamples) {
  ExpectAll({
      {3.14159, 6, 2, " ", "  3.14"}, {-3.14159, 6, 2, " ", " -3.14"}, {0.05, 6, 2, " ", "  0.05"},
      {0.05, 6, 2, "0", "000.05"},    {-5, 3, 0, "0", "-05"},          {-123, 3, 0, "0", "-123"},
      {567, 2, 0, " ", "67"},         {0.5, 3, 2, "0", ".50"},         {-0.001, 3, 0, "0", "-00"},
      {0, 0, 0, " ", ""},             {12, 0, 0, " ", ""},             {7, 2, 0, "", " 7"},
      {2.5, 3, 0, "0", "002"},        {2.996, 3, 0, "0", "003"},       {7, 3, 0, "0", "007"},
      {999, 3, 0, "0", "999"},        {2024, 4, 0, "0", "2024"},       {1, 2, 0, "0", "01"},
  });
}

TEST_F(N2STest, AFillOfSeveralBytesIsUsedWhole) {
  ExpectAll({
      {5, 3, 0, "\xC3\xA9", "\xC3\xA9\xC3\xA9" "5"},                 // é é 5
      {-5, 4, 0, "\xC3\xA9", "-\xC3\xA9\xC3\xA9" "5"},               // the first é gives way to the sign
      {12, 4, 0, "\xE2\x82\xAC", "\xE2\x82\xAC\xE2\x82\xAC" "12"},    // € € 12
      {7, 2, 0, "\xF0\x9F\x99\x82x", "\xF0\x9F\x99\x82" "7"},       // only the first character counts
  });
}

TEST_F(N2STest, WidthTooSmallForTheDecimalsReportsAndKeepsTheDigits) {
  // A point and 2 decimals need 3 places: 0.5 in width 3 still gives .50 above, but width 2 is one
  // short.
  EXPECT_EQ(N2S(1.5, 2, 2, "0"), "50");
  ASSERT_EQ(Lines().size(), 3u);
  EXPECT_NE(Lines()[1].find("Err:5 (Invalid procedure call or argument"), std::string::npos);
  EXPECT_NE(Lines()[1].find("(Line: 14220))  Source:Lib_Tools_Data_Upload Sub:N2S"),
            std::string::npos);
}

TEST_F(N2STest, NegativeWidthGivesAnEmptyText) {
  EXPECT_EQ(N2S(5, -1, 0, "0"), "");
  EXPECT_EQ(N2S(-5, -1, 0, "0"), "");
  EXPECT_EQ(lErrLine, 14200);
}
