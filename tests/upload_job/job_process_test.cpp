// The built job as a separate process, from a parameter file to a log file, against a real
// FTP server (and a scripted one for the faults a real server will not produce).
#include <gtest/gtest.h>
#include <signal.h>
#include <fcntl.h>
#include <pty.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <regex>
#include <sstream>
#include <thread>

#include "support/ftp_test_server.h"
#include "support/hostile_scripts.h"
#include "support/scripted_ftp_server.h"
#include "support/temp_dir.h"
#include "job_process_fixture.h"


using test_support::FtpTestServer;
using test_support::PatternBytes;
using test_support::ReadWholeFile;
using test_support::ScriptedConnection;
using test_support::ScriptedFtpServer;
using test_support::WriteWholeFile;
namespace fs = std::filesystem;


// Follows one job from its parameter file to its log. The argument "  |7  " is taken as key 7
// despite the spaces around it, and only the file's first line counts: the second line's
// [S=ignored] does not displace the server address, or the upload could not reach the test server.
TEST_F(JobProcessTest, ParameterFileJobUploadsAndLogs) {
  const std::string local = LocalFile("export.csv", 1000);
  WriteWholeFile(ParameterFile("7"), Tags(server->Address(), local, "[C=1]") + "\r\n[S=ignored]\r\n");
  EXPECT_EQ(Run({"  |7  "}), 0);
  // The job deletes a parameter file once it has read it; one it cannot read stays, as a later
  // test checks.
  EXPECT_FALSE(fs::exists(ParameterFile("7")));
  EXPECT_EQ(ReadWholeFile(Remote("export.csv")), PatternBytes(1000));
  const auto log = Log();
  // Eight lines are three of opening banner, four messages and one closing rule. The exact count
  // also shows that nothing else was logged, so a new trace line at this level has to be added
  // here.
  ASSERT_EQ(log.size(), 8u);
  EXPECT_EQ(log[0], Banner("======================"));
  EXPECT_EQ(log[1], Banner("===== Upload FTP ====="));
  EXPECT_EQ(log[2], Banner("======================"));
  EXPECT_EQ(log[3], "T :2:=:=:FTP: FtpSetCurrentDirectory Ok: '/" + folder + "'");
  EXPECT_EQ(log[4], "T :2:=:=:Upload: File: " + local);
  EXPECT_TRUE(std::regex_match(log[5], std::regex(R"(T :2:=:=:Upload: Duration: \d+ ms)"))) << log[5];
  EXPECT_EQ(log[6], "T :2:=:=:Upload: Size: 1000 octets");
  EXPECT_EQ(log[7], Banner("======================"));
}

// Covers the edge cases of a good upload together: active mode, a folder and a file name with
// spaces, and a file of 0 octets, which must still be created on the server.
TEST_F(JobProcessTest, CommandLineTagsInActiveModeWithAnEmptyFile) {
  const std::string local = LocalFile("empty file.csv", 0);
  fs::create_directories(server->Root() / folder / "a b");
  // The tags are written out because Tags() closes its [D=...] right after the test's own folder,
  // and this job has to go one level deeper.
  const std::string tags = "[Z=2][S=" + server->Address() + "][U=user][P=secret][C=0][D=\\" + folder +
                           "\\a b\\][F=" + local + "][L=" + logPrefix + "]";
  EXPECT_EQ(Run({tags}), 0);
  EXPECT_TRUE(fs::exists(Remote("a b/empty file.csv")));
  EXPECT_EQ(fs::file_size(Remote("a b/empty file.csv")), 0u);
  const auto log = Log();
  ASSERT_EQ(log.size(), 8u);
  // The folder given with backslashes is logged with forward slashes and without the closing one.
  EXPECT_EQ(log[3], "T :2:=:=:FTP: FtpSetCurrentDirectory Ok: '/" + folder + "/a b'");
  EXPECT_EQ(log[6], "T :2:=:=:Upload: Size: 0 octets");
}

TEST_F(JobProcessTest, FolderOfSpacesUploadsToTheLoginFolder) {
  // The server's root is shared by all tests of the suite, so the test's name goes into the file
  // name to keep it from clashing with another test's file.
  const std::string local = LocalFile("to-root-" + folder + ".csv", 10);
  EXPECT_EQ(Run({"[S=" + server->Address() + "][U=user][P=secret][D=   ][F=" + local + "]"}), 0);
  EXPECT_EQ(ReadWholeFile(server->Root() / ("to-root-" + folder + ".csv")), PatternBytes(10));
}

// A bare "|" gives no key and "|ab" is not a valid one, so no parameter file is read and the job
// starts without a server.
TEST_F(JobProcessTest, NoKeyMeansNoFileAndInitialValues) {
  WriteWholeFile(ParameterFile("a"), "[S=127.0.0.1]");
  for (const std::string line : {"|", "|ab"}) {
    EXPECT_EQ(Run({line}), 1) << line;  // no server to connect to
  }
  EXPECT_TRUE(fs::exists(ParameterFile("a")));
}

// The exit status tells how far the job came: 1 when no session could be opened, 2 when the folder
// could not be entered, 3 when the file could not be sent.
TEST_F(JobProcessTest, FailuresEndWithTheirMessagesAndStatus) {
  const std::string local = LocalFile("export.csv", 100);
  fs::create_directories(programFolder.path() / "a folder");
  struct Case {
    std::string tags;
    int status;
    std::vector<std::string> messages;  // whole lines of the log, in order, after the banner
  } cases[] = {
      {"[Z=2][S=" + server->Address() + "][U=user][P=wrong][F=" + local + "][L=" + logPrefix + "]", 1,
       {"T :2:=:=:Err: FTP: InternetConnect (530 Authentication failed.)",
        "T :2:=:=:Upload: Unable to conect to '" + server->Address() + "'"}},
      {"[Z=2][S=" + server->Address() + "][U=user][P=secret][D=\\missing\\][F=" + local + "][L=" +
           logPrefix + "]",
       2, {"T :2:=:=:Err: FTP: FtpSetCurrentDirectory '/missing' (550 No such file or directory.)"}},
      {Tags(server->Address(), (programFolder.path() / "gone.csv").string()), 3,
       {"T :2:=:=:FTP: FtpSetCurrentDirectory Ok: '/" + folder + "'",
        "T :2:=:=:Err:53 (File not found: " + (programFolder.path() / "gone.csv").string() +
            " (Line: 1480))  Source:Cls_FTP Sub:FTPUploadFile Zone: 2"}},
      {Tags(server->Address(), (programFolder.path() / "a folder").string()), 3,
       {"T :2:=:=:FTP: FtpSetCurrentDirectory Ok: '/" + folder + "'",
        "T :2:=:=:Err:75 (Path/File access error: " + (programFolder.path() / "a folder").string() +
            " (Line: 1480))  Source:Cls_FTP Sub:FTPUploadFile Zone: 2"}},
  };
  for (const auto& c : cases) {
    // Log() returns the first file it finds in the folder, so the previous case's log has to go
    // before the next run.
    fs::remove_all(programFolder.path() / "logs");
    fs::create_directories(programFolder.path() / "logs");
    EXPECT_EQ(Run({c.tags}), c.status) << c.tags;
    std::vector<std::string> texts;
    for (const auto& line : Log()) {
      // Rules and the banner's title have "=" straight after the ":=:=:" prefix, while a message
      // has a letter there, so this search drops only the former.
      if (line.find(":=:=:=") == std::string::npos) texts.push_back(line);  // drop the rules
    }
    EXPECT_EQ(texts, c.messages) << c.tags;
  }
  // A local file that cannot be read must not leave an empty file of its name on the server.
  EXPECT_FALSE(fs::exists(Remote("gone.csv")));
  EXPECT_FALSE(fs::exists(Remote("a folder")));
}

// Opening a FIFO without a writer normally blocks. Status 3 shows that the job refused it by
// itself; a job that hung would be killed by Wait() after 90 seconds and give -1.
TEST_F(JobProcessTest, AFifoInsteadOfAFileNeitherHangsNorUploads) {
  const auto fifo = programFolder.path() / "pipe.csv";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
  EXPECT_EQ(Run({Tags(server->Address(), fifo.string())}), 3);
  EXPECT_FALSE(fs::exists(Remote("pipe.csv")));
}

// A parameter file that cannot be read (a FIFO, a device, a folder) is never waited on, and
// is left in place for its starter to see.
TEST_F(JobProcessTest, AParameterFileThatCannotBeReadIsLeftInPlace) {
  // Each entry would trap a plain read in its own way: the FIFO has no writer, /dev/zero has no
  // end, and a folder can't be read as a file.
  ASSERT_EQ(mkfifo(ParameterFile("f").c_str(), 0644), 0);
  fs::create_symlink("/dev/zero", ParameterFile("z"));
  fs::create_directories(ParameterFile("d"));
  for (const std::string key : {"f", "z", "d"}) {
    const std::string errors = (programFolder.path() / "stderr.txt").string();
    EXPECT_EQ(Run({"|" + key}, kShortWaits, errors), 1) << key;
    EXPECT_LT(took, std::chrono::seconds(5)) << key;
    // symlink_status looks at the entry itself, so for key "z" the link is checked and not the
    // device it points to.
    EXPECT_TRUE(fs::exists(fs::symlink_status(ParameterFile(key)))) << key;
    EXPECT_NE(ReadWholeFile(errors).find("Upload: Err: the parameter file '" + ParameterFile(key) +
                                         "' could not be read; it was left in place: "),
              std::string::npos)
        << key;
    // One sentence says what standard error is given.
    EXPECT_EQ(ReadWholeFile(errors).rfind("Zanth_Production_Upload: a parameter file could not be read, so there is no "
                                          "log file to write the job's trace to:\n",
                                          0),
              0u)
        << ReadWholeFile(errors);
  }
  // Three parameter entries plus the job, its TLS module, the logs folder and stderr.txt, which
  // each run overwrites: 7 in all. Any further file the job left beside itself would break the
  // count.
  EXPECT_EQ(std::distance(fs::directory_iterator(programFolder.path()), fs::directory_iterator()), 3 + 4);
}

namespace {

enum class Ending { Reply, Drop, Silence };

// A server that takes the whole file, then refuses it, drops the connection, or never
// says how it went.
ScriptedFtpServer::Script RefusingServer(Ending ending, std::string finalReply = {}) {
  // Both values are captured by copy because the script runs after this function has returned.
  return [ending, finalReply](ScriptedConnection& c) {
    c.Login();
    if (!c.ServeStore()) return;
    if (ending == Ending::Drop) {
      c.Abort();
      return;
    }
    if (ending == Ending::Silence) {
      // The 120 seconds outlast both the job's reply timeout of 1 second and the fixture's
      // 90-second limit, so it is the job that has to end the wait, not the server.
      c.WaitForClientToLeave(std::chrono::seconds(120));
      return;
    }
    c.Reply(finalReply);
    c.AnswerUntil("QUIT");
  };
}

}  // namespace

// All the octets have been sent in each case, yet without the server's final confirmation the job
// must end with 3. Comparing the whole list of messages also proves that no duration or size line,
// the mark of a good upload, was written.
TEST_F(JobProcessTest, AFileTheServerDoesNotConfirmIsNotReportedAsUploaded) {
  struct Case {
    Ending ending;
    // Used by Ending::Reply alone; the other two endings send no final reply and leave it empty.
    std::string finalReply;
    std::string errText;
  } cases[] = {
      {Ending::Reply, "552 Exceeded storage allocation.", "552 Exceeded storage allocation."},
      {Ending::Drop, "", "InternetCloseHandle Err: 12030 Message: The connection with the server was "
                         "terminated abnormally"},
      // The job's reply timeout ends the wait.
      {Ending::Silence, "", "InternetCloseHandle Err: 12002 Message: The operation timed out"},
  };
  const std::string local = LocalFile("export.csv", 300);
  for (const auto& c : cases) {
    fs::remove_all(programFolder.path() / "logs");
    fs::create_directories(programFolder.path() / "logs");
    ScriptedFtpServer scripted(RefusingServer(c.ending, c.finalReply));
    EXPECT_EQ(Run({"[Z=2][S=" + scripted.Address() + "][U=u][P=p][C=1][F=" + local + "][L=" +
                   logPrefix + "]"}),
              3);
    std::vector<std::string> texts;
    for (const auto& line : Log()) {
      if (line.find(":=:=:=") == std::string::npos) texts.push_back(line);
    }
    // The same error text appears twice: in the line of the FTP call that failed and in the job's
    // own closing line.
    const std::vector<std::string> expected = {"T :2:=:=:Err: FTP: InternetCloseHandle (" + c.errText + ")",
                                               "T :2:=:=:Upload: Err: " + c.errText};
    EXPECT_EQ(texts, expected);
  }
}


// Every server here misbehaves before the login is complete, so each run ends with status 1. The
// bounds derive from the reply timeout of 1000 ms: replies that are cut off or too long are given
// half of it, as they can be refused without waiting it out, and the trickled one, which ends by
// timeout, gets twice that time.
TEST_F(JobProcessTest, HostileServersEndTheJobInBoundedTimeAndMemory) {
  using namespace test_support::hostile;
  struct Case {
    const char* name;
    ScriptedFtpServer::Script script;
    std::string errText;
    std::chrono::milliseconds bound;
  } cases[] = {
      {"greeting cut off", GreetingCutOff,
       "InternetConnect Err: 12030 Message: The connection with the server was terminated abnormally",
       kReplyTimeout / 2},
      {"trickled login reply", TrickledLoginReply, "InternetConnect Err: 12002 Message: The operation timed out",
       kReplyTimeout * 2},
      {"endless greeting", [](ScriptedConnection& c) { EndlessGreeting(c); },
       "InternetConnect Err: 12901 Message: The server's reply was too long.", kReplyTimeout / 2},
      {"ten-megabyte line", TenMegabyteLine, "InternetConnect Err: 12901 Message: The server's reply was too long.",
       kReplyTimeout / 2},
  };
  const std::string local = LocalFile("export.csv", 100);
  // A job that kept what the flood sent would pass this many times over.
  constexpr long kPeakLimitKiB = 128 * 1024;
  for (const auto& c : cases) {
    fs::remove_all(programFolder.path() / "logs");
    fs::create_directories(programFolder.path() / "logs");
    ScriptedFtpServer scripted(c.script);
    const std::string tags = "[Z=2][S=" + scripted.Address() + "][U=u][P=p][C=1][F=" + local + "][L=" + logPrefix + "]";
    EXPECT_EQ(Run({tags}), 1) << c.name;
    // The job's own start and end take some time of their own.
    EXPECT_LT(took, c.bound + std::chrono::milliseconds(1500)) << c.name;
    // Wait() takes the peak from wait4, which on Linux counts in KiB, so the limit of 128 * 1024
    // stands for 128 MiB.
    EXPECT_LT(peakKiB, kPeakLimitKiB) << c.name;
    const std::vector<std::string> expected = {
        "T :2:=:=:Err: FTP: InternetConnect (" + c.errText + ")",
        "T :2:=:=:Upload: Unable to conect to '" + scripted.Address() + "'"};
    EXPECT_EQ(Messages(Log()), expected) << c.name;
  }
}

TEST_F(JobProcessTest, AProgressLineOnlyOnATerminalAndNeverInTheLog) {
  const std::string local = LocalFile("export.csv", 60000);
  const std::string tags = Tags(server->Address(), local, "[C=1]");
  // Standard error on a terminal: the progress line is drawn in place, and ends at 100%.
  int terminal = -1;
  // forkpty makes the terminal the child's standard input, output and error. Start() offers no
  // terminal, so the child sets the short waits and executes the job itself.
  const pid_t pid = forkpty(&terminal, nullptr, nullptr, nullptr);
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    setenv("ZANTH_TEST_TIMEOUTS", kShortWaits.c_str(), 1);
    execl(job.c_str(), job.c_str(), tags.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  std::string screen;
  char buffer[4096];
  // Reading goes on until the job has closed its side, which Linux reports as an error rather than
  // as end of file; "> 0" ends the loop on both. It has to come before waitpid, as a job writing
  // to a full terminal buffer would block and not exit.
  for (ssize_t n; (n = read(terminal, buffer, sizeof buffer)) > 0;) screen.append(buffer, static_cast<std::size_t>(n));
  int status = 0;
  waitpid(pid, &status, 0);
  close(terminal);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  // The percentage is rounded down: 24576 of 60000 is 40.96%, shown as 40%. The sequence before it
  // returns to the start of the line and erases it, so each progress line replaces the last.
  EXPECT_NE(screen.find("\r\033[KUpload: 40% 24576/60000 octets, "), std::string::npos) << screen;
  EXPECT_NE(screen.find("\r\033[KUpload: 100% 60000/60000 octets, "), std::string::npos) << screen;
  // On a terminal the log's messages are shown as well, in between the progress lines.
  EXPECT_NE(screen.find("Upload: Size: 60000 octets"), std::string::npos) << screen;
  for (const auto& line : Log()) EXPECT_EQ(line.find("left before the watchdog"), std::string::npos) << line;

  // Not a terminal: no progress line, no trace lines either.
  const std::string errors = (programFolder.path() / "stderr.txt").string();
  EXPECT_EQ(Run({tags}, kShortWaits, errors), 0);
  EXPECT_EQ(ReadWholeFile(errors), "");
}

TEST_F(JobProcessTest, HelpAndVersion) {
  EXPECT_EQ(Run({"--help"}), 0);
  EXPECT_EQ(Run({"--version"}), 0);

  // --help names every tag of README's table, one a line, in the table's order.
  std::string help;
  FILE* pipe = popen((std::string(ZANTH_JOB_EXECUTABLE) + " --help").c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  for (int c; (c = std::fgetc(pipe)) != EOF;) help += static_cast<char>(c);
  EXPECT_EQ(pclose(pipe), 0);
  std::istringstream readme(ReadWholeFile(ZANTH_README));
  // Each search starts where the previous tag was found, which is what enforces the table's order.
  // Once a tag is missing, "at" is npos and the rows after it fail too, so the first failure is
  // the one to look at.
  std::size_t at = 0;
  int tags = 0;
  for (std::string row; std::getline(readme, row);) {
    if (row.rfind("| `[", 0) != 0) continue;
    // Cuts out the text between the first two backquotes: in a row starting "| `[A=1]`", the tag
    // begins at 3, the closing backquote is at 8, and the 5 characters between are "[A=1]".
    const std::string tag = row.substr(3, row.find('`', 3) - 3);
    at = help.find("\n  " + tag + "  ", at);
    EXPECT_NE(at, std::string::npos) << tag;
    ++tags;
  }
  // Guards against a loop that checked nothing: if the table's layout changed, no row would match
  // the prefix and the checks above would pass unused.
  EXPECT_GE(tags, 15);
}
