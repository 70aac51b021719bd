/*
 * Checks two time-related pieces on their own: a LastResort object, which runs a callback after a
 * delay, and ApplyTestTimeouts, which reads "name=milliseconds" pairs into a JobTimeouts.
 */
#include "upload_job/last_resort.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "support/diagnostics_fixture.h"
#include "support/fake_internet_calls.h"
#include "support/test_files.h"
#include "support/temp_dir.h"
#include "upload_job/frm_main.h"
#include "upload_job/test_timeouts.h"

using namespace ftp_client;
using namespace ftp_client::layer;
using namespace ftp_client::parse;

using namespace std::chrono_literals;
using namespace upload_job;

TEST(LastResort, RunsOnceItsTimeHasPassedUnlessStoppedFirst) {
  std::atomic<bool> ran{false};
  {
    // Leaving this block destroys the object long before its 10 s are over, and that must cancel
    // the callback.
    LastResort late(10s, [&] { ran = true; });
  }
  EXPECT_FALSE(ran);
  LastResort soon(20ms, [&] { ran = true; });
  // Polls for up to 5 s (500 times 10 ms), so a slow machine does not fail the test and a fast one
  // goes on at once.
  for (int i = 0; i < 500 && !ran; ++i) std::this_thread::sleep_for(10ms);
  EXPECT_TRUE(ran);
}

TEST(TestTimeouts, PairsOfNamesAndMilliseconds) {
  struct Case {
    const char* text;
    bool understood;
  } cases[] = {
      {"", true},         {"reply=1000", true},    {"connect=1,reply=2,data=3,watchdog=4,last-resort=5", true},
      {"reply=1000,", true}, {"reply=0", false},    {"reply=-5", false}, {"reply=1e3", false},
      {"reply", false},   {"bogus=100", false},     {"reply=86400001", false}, {"reply=1000,data", false},
  };
  for (const auto& c : cases) {
    JobTimeouts timeouts;
    EXPECT_EQ(ApplyTestTimeouts(c.text, timeouts), c.understood) << c.text;
    // Refused text must change nothing: in "reply=1000,data" a good pair comes before the bad one,
    // yet reply keeps its default.
    if (!c.understood) {
      EXPECT_EQ(timeouts.internet.reply, kDefaultInternetTimeouts.reply) << c.text;
    }
  }
  JobTimeouts timeouts;
  ASSERT_TRUE(ApplyTestTimeouts("connect=1,reply=2,data=3,watchdog=4,last-resort=5", timeouts));
  EXPECT_EQ(timeouts.internet.connect, 1ms);
  EXPECT_EQ(timeouts.internet.reply, 2ms);
  EXPECT_EQ(timeouts.internet.data, 3ms);
  EXPECT_EQ(timeouts.watchdog, 4ms);
  EXPECT_EQ(timeouts.lastResort, 5ms);
}
