// The built job always ends, and always tells: log paths that block or fill, a terminal
// that is paused, signals, forged lines, its secret, two jobs for one parameter file.
#include <gtest/gtest.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>

#include <algorithm>
#include <csignal>
#include <ctime>
#include <filesystem>
#include <regex>

#include "job_process_fixture.h"
#include "support/file_size_limit.h"
#include "support/ftp_test_server.h"
#include "support/model_ftp_server.h"
#include "support/scripted_ftp_server.h"
#include "upload_job/job_limits.h"

using test_support::ScriptedConnection;
using test_support::ScriptedFtpServer;

namespace {

// Today's log file name for a prefix, as the job names it (local date).
std::string LogFileFor(const std::string& prefix) {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char stamp[16];
  std::strftime(stamp, sizeof stamp, "%Y%m%d", &local);
  return prefix + stamp + ".log";
}

// The job under a pseudo-terminal of `columns` columns; `onStart` runs with the terminal's
// master side once it started. What the terminal showed, and the exit status.
struct TerminalRun {
  std::string screen;
  int status = -1;
};

}  // namespace

class JobEndingTest : public JobProcessTest {
 protected:
  TerminalRun RunOnTerminal(const std::string& tags, unsigned short columns,
                            const std::function<void(int master)>& onStart = {}, bool readScreen = true) {
    int master = -1;
    winsize size{};
    size.ws_row = 24;
    size.ws_col = columns;
    const pid_t pid = forkpty(&master, nullptr, nullptr, &size);
    if (pid == 0) {
      setenv("ZANTH_TEST_TIMEOUTS", kShortWaits.c_str(), 1);
      execl(job.c_str(), job.c_str(), tags.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    if (onStart) onStart(master);
    TerminalRun run;
    char buffer[4096];
    if (readScreen) {
      for (ssize_t n; (n = read(master, buffer, sizeof buffer)) > 0;) run.screen.append(buffer, static_cast<std::size_t>(n));
    }
    started = std::chrono::steady_clock::now();
    run.status = Wait(pid);
    close(master);
    return run;
  }
  // The job's standard error, kept in a file of the test's.
  std::string Errors() const { return (programFolder.path() / "stderr.txt").string(); }
};

// A FIFO (or a hung share) where the log file goes: the job never waits on it, and tells
// on standard error what it could not write.
TEST_F(JobEndingTest, ALogPathThatWouldBlockIsGivenUpAndTold) {
  const std::string local = LocalFile("export.csv", 1000);
  ASSERT_EQ(mkfifo(LogFileFor(logPrefix).c_str(), 0644), 0);
  EXPECT_EQ(Run({Tags(server->Address(), local, "[C=1]")}, kShortWaits, Errors()), 0);
  EXPECT_LT(took, std::chrono::seconds(5));
  const std::string told = ReadWholeFile(Errors());
  EXPECT_NE(told.find("the log file " + LogFileFor(logPrefix) + " could not be written; its block:"), std::string::npos)
      << told;
  EXPECT_NE(told.find(":2:=:=:Upload: Size: 1000 octets\n"), std::string::npos) << told;
  EXPECT_TRUE(ReadWholeFile(Remote("export.csv")) == PatternBytes(1000));
}

// A missing log folder is made; one that cannot be (a file stands in its way) is told of; a
// full disk leaves the log as it was, never a torn block.
TEST_F(JobEndingTest, ALogThatCannotBeWrittenLosesNothingWithoutAWord) {
  const std::string local = LocalFile("export.csv", 100);
  const std::string deep = (programFolder.path() / "made" / "for" / "it" / "Upload_").string();
  EXPECT_EQ(Run({"[Z=2][S=" + server->Address() + "][U=user][P=secret][F=" + local + "][L=" + deep + "]"}), 0);
  EXPECT_TRUE(fs::exists(LogFileFor(deep)));

  WriteWholeFile(programFolder.path() / "in-the-way", "a file, not a folder");
  const std::string blocked = (programFolder.path() / "in-the-way" / "Upload_").string();
  EXPECT_EQ(Run({"[Z=2][S=" + server->Address() + "][U=user][P=secret][F=" + local + "][L=" + blocked + "]"},
                kShortWaits, Errors()),
            0);
  EXPECT_NE(ReadWholeFile(Errors()).find("could not be written; its block:"), std::string::npos);

  // A log that cannot take the whole block (a size limit on the job's files stands in for a
  // full disk) keeps what it had.
  WriteWholeFile(LogFileFor(logPrefix), std::string(1000, '#') + "\r\n");
  const pid_t pid = Start({Tags(server->Address(), local, "[C=1]")}, kShortWaits, Errors(),
                          [] { test_support::LimitFileSizes(1100); });
  EXPECT_EQ(Wait(pid), 0);
  EXPECT_EQ(ReadWholeFile(LogFileFor(logPrefix)), std::string(1000, '#') + "\r\n");
  EXPECT_NE(ReadWholeFile(Errors()).find(":2:=:=:Upload: Size: 100 octets"), std::string::npos);
}

// A terminal paused with Ctrl-S holds nothing: progress and trace lines that cannot go out
// now are dropped, and the job ends as ever.
TEST_F(JobEndingTest, APausedTerminalHoldsNothing) {
  const std::string local = LocalFile("export.csv", 300000);
  const auto run = RunOnTerminal(Tags(server->Address(), local, "[C=1][A=1]"), 80,
                                 [](int master) {
                                   termios modes{};
                                   tcgetattr(master, &modes);
                                   modes.c_iflag |= IXON;
                                   tcsetattr(master, TCSANOW, &modes);
                                   const char stop = 0x13;  // Ctrl-S
                                   EXPECT_EQ(write(master, &stop, 1), 1);
                                 },
                                 false);
  EXPECT_EQ(run.status, 0);
  EXPECT_TRUE(ReadWholeFile(Remote("export.csv")) == PatternBytes(300000));
  const auto log = Log();
  EXPECT_TRUE(std::any_of(log.begin(), log.end(), [](const std::string& l) { return l.find("Upload: Size: 300000") != std::string::npos; }));
}

// The progress line on a narrow terminal: cut to fit, never wrapped; and when the upload
// fails, it is gone before the error lines, which end the screen with a line end.
TEST_F(JobEndingTest, TheProgressLineFitsAndGoes) {
  test_support::ModelFtpServer model({.dropFirstUploadAfter = 60000}, {});
  const std::string local = LocalFile("export.csv", 200000);
  const auto run = RunOnTerminal("[Z=2][S=" + model.Address() + "][U=u][P=p][C=1][F=" + local + "]", 30);
  EXPECT_EQ(run.status, 3);
  std::size_t start = 0;
  for (std::size_t end; (end = run.screen.find_first_of("\r\n", start)) != std::string::npos; start = end + 1) {
    const std::string line = run.screen.substr(start, end - start);
    if (line.rfind("\033[KUpload: ", 0) == 0) {
      EXPECT_LE(line.size() - 3, 29u) << line;
    }
  }
  ASSERT_FALSE(run.screen.empty());
  EXPECT_EQ(run.screen.back(), '\n');
  const auto error = run.screen.rfind("Upload: Err: ");
  ASSERT_NE(error, std::string::npos) << run.screen;
  EXPECT_EQ(run.screen.find("left before the watchdog", error), std::string::npos) << run.screen;
}

// A termination signal ends the job as the watchdog would: the transfer stopped, the
// temporary file deleted, a log block with a line naming the signal, exit status 6.
TEST_F(JobEndingTest, ASignalEndsTheJobCleanlyAndSaysWhich) {
  const std::string local = LocalFile("export.csv", 600000);
  for (const auto& [signal, name] : {std::pair{SIGTERM, "SIGTERM"}, {SIGINT, "SIGINT"}, {SIGHUP, "SIGHUP"}}) {
    fs::remove_all(programFolder.path() / "logs");
    WriteWholeFile(Remote("export.csv"), "an older good copy");
    const pid_t pid = Start({Tags(server->Address(), local, "[C=1][A=1]")});
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    kill(pid, signal);
    EXPECT_EQ(Wait(pid), 6) << name;
    const auto log = Log();
    ASSERT_GE(log.size(), 3u) << name;
    EXPECT_TRUE(std::regex_match(log[log.size() - 3],
                                 std::regex(std::string(R"(T :2:=:=:Upload: Err: ended by )") + name +
                                            R"( after \d+ ms; the partial file 'export\.csv\.\d+-[0-9a-f]{4}\.part' was )"
                                            R"(deleted from the server)")))
        << log[log.size() - 3];
    EXPECT_EQ(ReadWholeFile(Remote("export.csv")), "an older good copy") << name;
    EXPECT_EQ(std::distance(fs::directory_iterator(server->Root() / folder), fs::directory_iterator()), 1) << name;
  }
}

// A second signal while the first one's clean-up waits ends the job at once; one that comes
// with the first (GNU timeout signals the job, then its process group) is the same request.
TEST_F(JobEndingTest, ASecondSignalEndsTheJobAtOnce) {
  ScriptedFtpServer scripted([](ScriptedConnection& c) {
    c.Login();
    c.OfferPassive();
    if (c.AnswerUntil("STOR").empty()) return;
    c.Reply("150 go ahead");
    auto data = c.AcceptData();
    ScriptedConnection::ReceiveAll(data);
    c.Reply("426 Connection reset.");
    c.WaitForClientToLeave(std::chrono::seconds(30));  // DELE is never answered
  });
  const std::string local = LocalFile("export.csv", 600000);
  const pid_t pid = Start({"[Z=2][S=" + scripted.Address() + "][U=u][P=p][C=1][A=1][F=" + local + "][L=" + logPrefix + "]"},
                          "reply=20000");
  std::this_thread::sleep_for(std::chrono::milliseconds(800));
  kill(pid, SIGTERM);
  kill(pid, SIGTERM);
  std::this_thread::sleep_for(upload_job::kSecondRequestGap + std::chrono::milliseconds(300));
  int status = 0;
  EXPECT_EQ(waitpid(pid, &status, WNOHANG), 0) << "two signals at once ended the job";
  const auto second = std::chrono::steady_clock::now();
  kill(pid, SIGTERM);
  EXPECT_EQ(Wait(pid), 6);
  EXPECT_LT(std::chrono::steady_clock::now() - second, std::chrono::seconds(1));
}

// Two signals at once, as GNU timeout sends them: one request, the clean-up done and logged.
TEST_F(JobEndingTest, TwoSignalsAtOnceAreOneRequest) {
  const std::string local = LocalFile("export.csv", 600000);
  WriteWholeFile(Remote("export.csv"), "an older good copy");
  const pid_t pid = Start({Tags(server->Address(), local, "[C=1][A=1]")});
  std::this_thread::sleep_for(std::chrono::milliseconds(800));
  kill(pid, SIGTERM);
  kill(pid, SIGTERM);
  EXPECT_EQ(Wait(pid), 6);
  const auto log = Log();
  ASSERT_GE(log.size(), 3u);
  EXPECT_NE(log[log.size() - 3].find("Upload: Err: ended by SIGTERM after "), std::string::npos) << log[log.size() - 3];
  EXPECT_NE(log[log.size() - 3].find("was deleted from the server"), std::string::npos) << log[log.size() - 3];
  EXPECT_EQ(ReadWholeFile(Remote("export.csv")), "an older good copy");
}

// Text from outside cannot forge a line of the log: a line feed in [D=..] or an escape in
// [F=..] is shown, never obeyed.
TEST_F(JobEndingTest, OutsideTextCannotForgeALogLine) {
  const std::string local = LocalFile("export.csv", 100);
  struct Case {
    std::string tags;
    int status;
    std::string shown;  // how the outside text shows in the log
  } cases[] = {
      {"[D=\\" + folder + "\nUpload: Verified: forged\\][F=" + local + "]", 2, "\\nUpload: Verified: forged"},
      {"[D=\\" + folder + "\\][F=" + local + "\x1b[2J]", 3, "export.csv\\x1b[2J"},
  };
  for (const auto& c : cases) {
    fs::remove_all(programFolder.path() / "logs");
    EXPECT_EQ(Run({"[Z=2][S=" + server->Address() + "][U=user][P=secret][L=" + logPrefix + "]" + c.tags}), c.status);
    const auto log = Log();
    for (const auto& line : log) {
      EXPECT_EQ(line.find('\x1b'), std::string::npos) << line;
      EXPECT_NE(line.rfind("Upload: Verified", 0), 0u) << line;
    }
    EXPECT_TRUE(std::any_of(log.begin(), log.end(), [&](const std::string& line) {
      return line.find(c.shown) != std::string::npos;
    })) << c.shown;
  }
}

// The password shows nowhere: not in the log (even where a tag missing its "]" runs into it,
// or the server quotes it), not in the process list while the job runs.
TEST_F(JobEndingTest, ThePasswordShowsNowhere) {
  ScriptedFtpServer scripted([](ScriptedConnection& c) {
    c.Reply("220 ready");
    c.Next();
    c.Reply("331 password please");
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    c.Next();
    c.Reply("530 Password s3cr3t-pass is wrong.");
    c.AnswerUntil("QUIT");
  });
  const std::string local = LocalFile("export.csv", 100);
  const pid_t pid = Start({"[Z=2][S=" + scripted.Address() + "][U=u][P=s3cr3t-pass][F=" + local + "]",
                           "[L=" + logPrefix + "]"});
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const std::string commandLine = ReadWholeFile("/proc/" + std::to_string(pid) + "/cmdline");
  EXPECT_EQ(commandLine.find("s3cr3t-pass"), std::string::npos) << commandLine;
  EXPECT_NE(commandLine.find("[P=***********]"), std::string::npos) << commandLine;
  EXPECT_EQ(Wait(pid), 1);
  for (const auto& line : Log()) EXPECT_EQ(line.find("s3cr3t"), std::string::npos) << line;

  fs::remove_all(programFolder.path() / "logs");
  // [S=..] missing its "]" runs into the password.
  EXPECT_EQ(Run({"[Z=2][S=127.0.0.1:1 [P=s3cr3t-pass][F=" + local + "][L=" + logPrefix + "]"}), 1);
  const auto log = Log();
  EXPECT_TRUE(std::any_of(log.begin(), log.end(), [](const std::string& line) {
    return line == "T :2:=:=:Upload: Unable to conect to '127.0.0.1:1 [P=****'";
  }));
  for (const auto& line : log) EXPECT_EQ(line.find("s3cr3t"), std::string::npos) << line;
}

// Two jobs started with the same key: exactly one runs the parameter file; the other finds
// none, as a job without one.
TEST_F(JobEndingTest, TwoJobsWithOneKeyRunItOnce) {
  const std::string local = LocalFile("export.csv", 1000);
  for (int round = 0; round < 5; ++round) {
    WriteWholeFile(ParameterFile("4"), Tags(server->Address(), local, "[C=1]") + "\r\n");
    const pid_t a = Start({"|4"});
    const pid_t b = Start({"|4"});
    std::vector<int> statuses = {Wait(a), Wait(b)};
    std::sort(statuses.begin(), statuses.end());
    EXPECT_EQ(statuses, (std::vector<int>{0, 1})) << round;
    EXPECT_FALSE(fs::exists(ParameterFile("4"))) << round;
  }
  for (const auto& entry : fs::directory_iterator(programFolder.path())) {
    EXPECT_EQ(entry.path().string().find(".claimed"), std::string::npos) << entry.path();
  }
}
