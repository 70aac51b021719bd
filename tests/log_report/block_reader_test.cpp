// Log blocks into job records: each outcome from the lines the job writes, blocks that are
// not whole, and lines that are no trace line.
#include <gtest/gtest.h>

#include <vector>

#include "log_report/block_reader.h"
#include "log_samples.h"

using namespace log_report;
using namespace log_samples;

namespace {

// Feeds the log to a BlockReader line by line and gathers the records its callback hands over. The
// date comes from the file name alone, so a test can pass a name without one to get records
// without a date.
std::vector<JobRecord> Read(const std::string& log, const std::string& name = "Upload_20261218.log") {
  std::vector<JobRecord> jobs;
  BlockReader reader(name, DateOfLogFile(name), [&](const JobRecord& job) { jobs.push_back(job); });
  for (std::size_t start = 0; start < log.size();) {
    auto end = log.find('\n', start);
    // A last line without a newline still counts; start then passes log.size() and the loop ends.
    if (end == std::string::npos) end = log.size();
    std::string line = log.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    reader.AddLine(line);
    start = end + 1;
  }
  // No further line comes to end a block that is still open, so without this call a log that stops
  // inside a block would lose its last record.
  reader.Finish();
  return jobs;
}

}  // namespace

// Each case is one whole block that must give one record. A failed login and an unreachable server
// both end with "Unable to conect", so the InternetConnect message before it decides between
// Refused and NoConnection, and is also the message kept. For a failed upload it is the later
// "Upload: Err:" line that is kept, not the FtpPutFile one. Recovered wins over the file, duration
// and size lines that follow it, and a block with only a folder line is Nothing, with an empty
// message.
TEST(BlockReaderTest, EachOutcomeFromTheLinesTheJobWrites) {
  const std::string t = "10:00:00:000";
  struct Case {
    const char* what;
    std::string lines;
    Outcome outcome;
    std::string message;
  } cases[] = {
      {"refused login",
       Framed(t, "2", "Err: FTP: InternetConnect (530 Authentication failed.)") +
           Framed(t, "2", "Upload: Unable to conect to '127.0.0.1:2121'"),
       Outcome::Refused, "Err: FTP: InternetConnect (530 Authentication failed.)"},
      {"refused SFTP password",
       Framed(t, "2", "Err: FTP: InternetConnect (InternetConnect Err: 12014 Message: The password was refused)") +
           Framed(t, "2", "Upload: Unable to conect to '127.0.0.1:2222'"),
       Outcome::Refused, "Err: FTP: InternetConnect (InternetConnect Err: 12014 Message: The password was refused)"},
      {"no server",
       Framed(t, "2", "Err: FTP: InternetConnect (InternetConnect Err: 12029 Message: A connection with the server could not be established)") +
           Framed(t, "2", "Upload: Unable to conect to 'nowhere'"),
       Outcome::NoConnection,
       "Err: FTP: InternetConnect (InternetConnect Err: 12029 Message: A connection with the server could not be established)"},
      {"missing folder", Framed(t, "2", "Err: FTP: FtpSetCurrentDirectory '/missing' (550 No such file or directory.)"),
       Outcome::Folder, "Err: FTP: FtpSetCurrentDirectory '/missing' (550 No such file or directory.)"},
      {"watchdog",
       Line(t, "2", "FTP: FtpSetCurrentDirectory Ok: '/out'") + Line(t, "2", "Upload: Retry 1 of 2 after 1000 ms: resuming at 5 octets") +
           Framed(t, "2", "Upload: Err: ended by the watchdog after 3000 ms; the partial file 'a.csv' was deleted from the server"),
       Outcome::Watchdog, "Upload: Err: ended by the watchdog after 3000 ms; the partial file 'a.csv' was deleted from the server"},
      {"signal", Framed(t, "2", "Upload: Err: ended by SIGTERM after 812 ms; the partial file 'a.csv' was deleted from the server"),
       Outcome::Signal, "Upload: Err: ended by SIGTERM after 812 ms; the partial file 'a.csv' was deleted from the server"},
      {"upload", Framed(t, "2", "Err: FTP: FtpPutFile (426 Connection closed.)") + Framed(t, "2", "Upload: Err: 426 Connection closed."),
       Outcome::Upload, "Upload: Err: 426 Connection closed."},
      {"parameters", Framed(t, " ", "Upload: Err: [T=yes] is not understood: [T=..] takes 0 to 2; nothing was attempted"),
       Outcome::Parameters, "Upload: Err: [T=yes] is not understood: [T=..] takes 0 to 2; nothing was attempted"},
      {"nothing to upload", Line(t, "2", "FTP: FtpSetCurrentDirectory Ok: '/out'"), Outcome::Nothing, ""},
      {"recovered",
       Line(t, "2", "Upload: Recovered: 'a.csv.1-2.part' was deleted from the server") + Line(t, "2", "Upload: File: /d/a.csv") +
           Line(t, "2", "Upload: Duration: 10 ms") + Line(t, "2", "Upload: Size: 7 octets"),
       Outcome::Recovered, "Upload: Recovered: 'a.csv.1-2.part' was deleted from the server"},
  };
  for (const auto& c : cases) {
    const auto jobs = Read(Block("10:00:05:000", c.lines));
    // An ASSERT, since jobs[0] below must not be read from an empty vector.
    ASSERT_EQ(jobs.size(), 1u) << c.what;
    EXPECT_EQ(jobs[0].outcome, c.outcome) << c.what;
    EXPECT_EQ(jobs[0].message, c.message) << c.what;
    EXPECT_TRUE(jobs[0].opened && jobs[0].closed) << c.what;
  }
}

TEST(BlockReaderTest, ADeliveredJobsRowAndItsTimes) {
  // The second job's lines are stamped 23:59:59:500 and its block ends at 00:00:03:000. The plain
  // difference is negative; with a day of 86400000 ms added it is 500 + 3000 = 3500 ms.
  const std::string log = Delivered("23:59:58:100", "23:59:59:900", "/data/export.csv", 1000) +
                          Block("00:00:03:000", Line("23:59:59:500", "4", "Upload: File: /d/late.csv") +
                                                    Line("23:59:59:500", "4", "Upload: Size: 5 octets"));
  const auto jobs = Read(log);
  ASSERT_EQ(jobs.size(), 2u);
  EXPECT_EQ(jobs[0].outcome, Outcome::Delivered);
  EXPECT_EQ(jobs[0].date, "2026-12-18");
  EXPECT_EQ(jobs[0].zone, 2);
  EXPECT_EQ(jobs[0].folder, "/out");
  EXPECT_EQ(jobs[0].localFile, "/data/export.csv");
  EXPECT_EQ(jobs[0].octets, 1000);
  // The two times given to Delivered lie only 1800 ms apart, so this duration is not their
  // difference.
  EXPECT_EQ(jobs[0].DurationMs(), 2000);
  // Milliseconds since midnight: 86398 seconds and 100 ms make 86398100.
  EXPECT_EQ(jobs[0].startMs, ((23 * 60 + 59) * 60 + 58) * 1000 + 100);
  // A job that ran past midnight: its span goes on into the log file's day.
  EXPECT_EQ(jobs[1].SpanMs(), 3500);
  // A file and a size are enough for Delivered; the lines given for this job hold no duration.
  EXPECT_EQ(jobs[1].outcome, Outcome::Delivered);
}

// Nothing is dropped: a block without its start or its end, lines that are no trace lines,
// a framed message of the banner's own length.
TEST(BlockReaderTest, BlocksThatAreNotWholeAreCountedNotDropped) {
  const std::string t = "11:00:00:000";
  // Starts in the middle of a block: a size line and a closing rule with no banner before them.
  const std::string torn = Line(t, "2", "Upload: Size: 3 octets") + Line(t, " ", "======================");
  // The message has 22 characters, as many as "===== Upload FTP =====", so length cannot tell the
  // two apart. It must land in `framed` and not start another block, which would raise the count
  // of three jobs below.
  const std::string whole = Block(t, Framed(t, " ", "Upload: Err: 22 chars!") + Line(t, "2", "FTP: FtpSetCurrentDirectory Ok: '/x'"));
  // Opens with a full banner but stops in the middle of a job, without a closing rule or a final
  // newline. The line without a trace prefix lies inside the block.
  const std::string cutOff = Line(t, " ", "======================") + Line(t, " ", "===== Upload FTP =====") +
                             Line(t, " ", "======================") + Line(t, "2", "FTP: FtpSetCurrentDirectory Ok: '/y'") +
                             "garbage \x1b[2J without a prefix\r\n" + Line(t, "2", "Upload: File: /d/half");
  const auto jobs = Read(torn + whole + cutOff, "notes.txt");
  ASSERT_EQ(jobs.size(), 3u);
  EXPECT_FALSE(jobs[0].opened);
  EXPECT_EQ(jobs[0].outcome, Outcome::Unplaced);
  // "notes.txt" holds no date, so the record's date is empty, not guessed.
  EXPECT_EQ(jobs[0].date, "");
  EXPECT_TRUE(jobs[1].opened && jobs[1].closed);
  EXPECT_EQ(jobs[1].framed, std::vector<std::string>{"Upload: Err: 22 chars!"});
  EXPECT_EQ(jobs[1].folder, "/x");
  EXPECT_TRUE(jobs[2].opened);
  EXPECT_FALSE(jobs[2].closed);
  // The garbage line is counted and the block goes on past it.
  EXPECT_EQ(jobs[2].foreignLines, 1u);
  EXPECT_EQ(jobs[2].outcome, Outcome::Unplaced);
  EXPECT_EQ(jobs[2].lineNumber, 11);
}

TEST(BlockReaderTest, TraceLinesAndLogFileDates) {
  const auto line = ParseTraceLine("14:05:09:042 :3:=:=: text: ");
  ASSERT_TRUE(line);
  // 14:05:09:042 is ((14 * 60 + 5) * 60 + 9) * 1000 + 42 = 50709042 ms since midnight.
  EXPECT_EQ(line->timeMs, 50709042);
  EXPECT_EQ(line->zone, 3);
  // The text is what follows the last marker colon, with its spaces and its own colon kept.
  EXPECT_EQ(line->text, " text: ");
  // A blank in the zone's place is still a trace line, only one without a zone, and its text may
  // be empty.
  EXPECT_FALSE(ParseTraceLine("14:05:09:042 : :=:=:")->zone);
  // In turn: nothing at all, a time alone, an hour past 23, a time without milliseconds, and a
  // zone that is no digit.
  for (const char* bad : {"", "14:05:09:042", "24:00:00:000 : :=:=:x", "14:05:09 : :=:=:x", "14:05:09:042 :x:=:=:x"}) {
    EXPECT_FALSE(ParseTraceLine(bad)) << bad;
  }
  EXPECT_EQ(DateOfLogFile("/var/log/zanth/Upload_20261218.log"), "2026-12-18");
  EXPECT_EQ(DateOfLogFile("C:\\Logs\\20240115.log"), "2024-01-15");
  // Eight digits are not enough, as month 13 does not exist; the name after it has only seven
  // digits. Both give an empty date.
  EXPECT_EQ(DateOfLogFile("Upload_20261318.log"), "");
  EXPECT_EQ(DateOfLogFile("Upload_2026121.log"), "");
}
