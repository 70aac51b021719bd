/*
 * Gives each test a clean module state and clocks that stand still until the test moves them.
 * SetUp resets the state and points the shared clocks at the fixture's members; the test changes
 * those members, runs the module and reads its trace with Lines. MaskTimes then takes the time
 * stamps out for comparison.
 */
#pragma once
// Resets the module's shared state before each test and sets the clocks to fixed readings.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "diagnostics/clock.h"
#include "diagnostics/module_state.h"
#include "diagnostics/trace_log.h"

namespace test_support {

inline Lib_Tools_Data_Upload::SystemTime MakeTime(int year, int month, int day, int hour,
                                                  int minute, int second, int ms) {
  Lib_Tools_Data_Upload::SystemTime t;
  t.wYear = static_cast<std::uint16_t>(year);
  t.wMonth = static_cast<std::uint16_t>(month);
  t.wDay = static_cast<std::uint16_t>(day);
  t.wHour = static_cast<std::uint16_t>(hour);
  t.wMinute = static_cast<std::uint16_t>(minute);
  t.wSecond = static_cast<std::uint16_t>(second);
  t.wMilliseconds = static_cast<std::uint16_t>(ms);
  return t;
}

class DiagnosticsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Lib_Tools_Data_Upload::ResetModuleState();
    now = MakeTime(2024, 1, 15, 14, 5, 9, 42);
    auto& clocks = diagnostics::Clocks();
    // The clocks read the members at each call, so assigning now, tick or milliseconds moves the
    // time at once. They capture this and must not be called once the fixture is gone.
    clocks.localTime = [this] { return now; };
    clocks.tickCount = [this] { return tick; };
    clocks.milliseconds = [this] { return milliseconds; };
    // Returns at once and only records the pause, so retry delays can be checked without waiting.
    clocks.sleep = [this](std::chrono::milliseconds pause) { slept.push_back(pause.count()); };
  }
  void TearDown() override { Lib_Tools_Data_Upload::ResetModuleState(); }

  std::vector<std::string> Lines() const { return Lib_Tools_Data_Upload::ListeLog.Snapshot(); }

  Lib_Tools_Data_Upload::SystemTime now;
  std::uint32_t tick = 0;
  std::int64_t milliseconds = 0;
  std::vector<long long> slept;
};

// The trace lines with their time stamps replaced by "T", for whole-line comparisons.
inline std::vector<std::string> MaskTimes(const std::vector<std::string>& lines) {
  // Anchored to the line start: "14:05:09:042" there becomes "T", while a time later in the line,
  // or a line without a stamp, stays as it is.
  static const std::regex stamp(R"(^\d\d:\d\d:\d\d:\d\d\d)");
  std::vector<std::string> masked;
  for (const auto& line : lines) masked.push_back(std::regex_replace(line, stamp, "T"));
  return masked;
}

}  // namespace test_support
