/*
 * Checks the tick counter and the time stamp against readings the tests set themselves, through
 * the fixture's tick and now or by replacing a function in Clocks(). A reading that throws must
 * still give a usable result and leave its details in the error record.
 */
#include "diagnostics/clock.h"

#include <gtest/gtest.h>

#include "support/diagnostics_fixture.h"

using namespace Lib_Tools_Data_Upload;
using namespace diagnostics;
using test_support::DiagnosticsTest;
using test_support::MakeTime;

class ClockTest : public DiagnosticsTest {};

// Readings from 2147483648 up come out as their distance from 2147483649, so 2147483648 gives 1
// and 4294967295 gives 2147483646.
TEST_F(ClockTest, TickCountNeverGoesNegative) {
  struct Case {
    std::uint32_t raw;
    std::int32_t expected;
  } cases[] = {
      {0u, 0},           {1234u, 1234},           {2147483647u, 2147483647},
      {2147483648u, 1},  {2147483649u, 0},        {2147483650u, 1},
      {4294967295u, 2147483646},
  };
  for (const auto& c : cases) {
    tick = c.raw;
    EXPECT_EQ(ZanthGetTickCount(), c.expected) << c.raw;
  }
}

TEST_F(ClockTest, FailingTickReadingGivesZeroAndAReport) {
  Clocks().tickCount = []() -> std::uint32_t { throw std::runtime_error("no counter"); };
  EXPECT_EQ(ZanthGetTickCount(), 0);
  EXPECT_EQ(lErrLine, 43320);
  EXPECT_EQ(sErrDescription, "Internal error: no counter");
}

TEST_F(ClockTest, TimeStampHasMillisecondsAndLeadingZeros) {
  now = MakeTime(2024, 1, 15, 9, 5, 3, 7);
  EXPECT_EQ(TimingMilliSec(), "09:05:03:007");
  now = MakeTime(2024, 1, 16, 0, 0, 0, 0);
  EXPECT_EQ(TimingMilliSec(), "00:00:00:000");
  now = MakeTime(2024, 1, 16, 23, 59, 59, 999);
  EXPECT_EQ(TimingMilliSec(), "23:59:59:999");
}

TEST_F(ClockTest, FailingLocalTimeFormatsThePreviousReading) {
  now = MakeTime(2024, 1, 15, 9, 5, 3, 7);
  // This good reading is the one the failing call below falls back on.
  TimingMilliSec();
  Clocks().localTime = []() -> SystemTime { throw std::runtime_error("clock"); };
  // The report itself takes a time stamp too, from the same kept reading.
  EXPECT_EQ(TimingMilliSec(), "09:05:03:007");
  EXPECT_EQ(lErrLine, 46710);
}
