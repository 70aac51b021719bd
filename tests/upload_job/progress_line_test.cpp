/*
 * Pins the exact text of the upload's progress line and of the erase sequences around it. Output
 * goes to a string through a callback, and time and width come from lambdas, so no terminal or
 * real clock is involved.
 */
#include "upload_job/progress_line.h"

#include <gtest/gtest.h>


using upload_job::FormatProgress;
using upload_job::ProgressLine;

// Percent and rate are cut, not rounded: 245760 of 1000000 is 24.576%, shown as 24%, and over 1000
// ms it gives 245 KB/s, a KB being 1000 octets. An empty file counts as 100%, and a negative time
// left shows as 0:00.
TEST(ProgressLine, FormatsPercentBytesRateAndTimeLeft) {
  struct Case {
    std::int64_t sent, total, elapsedMs, leftMs;
    const char* expected;
  } cases[] = {
      {0, 1000000, 0, 1200000, "Upload: 0% 0/1000000 octets, -, 20:00 left before the watchdog"},
      {245760, 1000000, 1000, 1170500, "Upload: 24% 245760/1000000 octets, 245 KB/s, 19:30 left before the watchdog"},
      {0, 0, 0, 5000, "Upload: 100% 0/0 octets, -, 0:05 left before the watchdog"},
      {10, 10, 10, -3, "Upload: 100% 10/10 octets, 1 KB/s, 0:00 left before the watchdog"},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatProgress(c.sent, c.total, c.elapsedMs, c.leftMs), c.expected);
}

TEST(ProgressLine, RedrawsInPlaceKeepsTraceLinesAboveAndStopsWhenDone) {
  std::string screen;
  std::int64_t now = 0;
  ProgressLine line([&](const std::string& text) { screen += text; }, [&] { return now; });
  line.PrintAbove("trace 1");
  line.Update(500, 1000, 60000);
  // The redraw under "trace 2" repeats the last text: its rate stays a dash although the clock has
  // moved on.
  now = 1000;
  line.PrintAbove("trace 2");
  line.Update(1000, 1000, 59000);
  line.PrintAbove("trace 3");
  line.Update(1000, 1000, 59000);  // done: nothing more
  const std::string erase = "\r\033[K";
  EXPECT_EQ(screen, "trace 1\n" + erase + "Upload: 50% 500/1000 octets, -, 1:00 left before the watchdog" + erase +
                        "trace 2\n" + erase + "Upload: 50% 500/1000 octets, -, 1:00 left before the watchdog" + erase +
                        "Upload: 100% 1000/1000 octets, 1 KB/s, 0:59 left before the watchdog\ntrace 3\n");
}

// A narrow terminal: the line is cut to fit (never wrapped into stale rows), and an upload
// that ends without its 100% leaves no line behind to be redrawn under the error.
TEST(ProgressLine, FitsTheTerminalAndGoesWhenTheUploadEnds) {
  std::string screen;
  ProgressLine line([&](const std::string& text) { screen += text; }, [] { return 0; }, [] { return 30; });
  line.Update(500, 1000, 60000);
  const std::string erase = "\r\033[K";
  // A width of 30 leaves room for 29 characters, so the dash, the 30th, is dropped.
  EXPECT_EQ(screen, erase + std::string("Upload: 50% 500/1000 octets, -").substr(0, 29));
  screen.clear();
  line.Finish();
  line.PrintAbove("Upload: Err: 426 Failure reading network stream.");
  line.Update(600, 1000, 59000);
  EXPECT_EQ(screen, erase + "Upload: Err: 426 Failure reading network stream.\n");
}
