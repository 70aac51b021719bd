// The job ending its own process, with the watchdog or its last resort: run in a forked
// child. POSIX only.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "diagnostics/clock.h"
#include "diagnostics/module_state.h"
#include "frm_main_fixture.h"
#include "support/test_files.h"
#include "support/temp_dir.h"
#include "upload_job/frm_main.h"

using namespace ftp_client;
using namespace ftp_client::layer;
using namespace ftp_client::parse;

using namespace Lib_Tools_Data_Upload;
using namespace diagnostics;
using namespace upload_job;
using namespace std::chrono_literals;
using test_support::MaskTimes;

TEST_F(WatchdogTest, EndingDeletesThePartialFileAndSavesTheLog) {
  // Run in a child: the watchdog really ends the process in the middle of the transfer.
  const std::string local = LocalFile(1000);
  const std::string prefix = (programFolder.path() / "Upload_").string();
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Every pause stands for ten minutes: the fourth chunk's event point ends the job.
    Clocks().sleep = [this](std::chrono::milliseconds) { milliseconds += 600000; };
    FrmMainEnvironment environment;
    environment.commandLine = "[Z=3][S=srv][F=" + local + "][L=" + prefix + "]";
    environment.internetCallsFor = [fake = fake](upload_job::Transport) { return fake; };
    Frm_Main window(std::move(environment));
    window.Form_Load();
    _exit(42);
  }
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 5);
  std::vector<std::string> log;
  const std::string text = test_support::ReadWholeFile(prefix + "20240115.log");
  for (std::size_t at = 0, end; (end = text.find("\r\n", at)) != std::string::npos; at = end + 2) {
    log.push_back(text.substr(at, end - at));
  }
  ASSERT_GE(log.size(), 3u);
  // The last entry of the block, framed, before the closing banner.
  EXPECT_EQ(MaskTimes(log)[log.size() - 3],
            "T :3:=:=:Upload: Err: ended by the watchdog after 1200000 ms; the partial file 'export.csv' "
            "was deleted from the server");
}

// The console's close leaves the process a few seconds: the log is written first, with a line
// that says so, and the clean-up follows while the time lasts.
TEST_F(WatchdogTest, UnderANoticeTheLogIsWrittenBeforeTheCleanUp) {
  const std::string local = LocalFile(1000);
  const std::string prefix = (programFolder.path() / "Upload_").string();
  const std::string remoteLeft = (programFolder.path() / "remote-left.txt").string();
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    Frm_Main* window = nullptr;
    FrmMainEnvironment environment;
    environment.commandLine = "[Z=3][S=srv][F=" + local + "][L=" + prefix + "]";
    environment.internetCallsFor = [fake = fake](upload_job::Transport) { return fake; };
    environment.uploadProgress = [&window](std::int64_t, std::int64_t, std::int64_t) {
      window->RequestStop({"the console's close", kCloseNotice});
    };
    environment.endProcess = [this, remoteLeft](ExitStatus status) {
      bool left = false;
      for (const auto& file : fake->remoteFiles) left = left || file.first.find("export.csv") != std::string::npos;
      test_support::WriteWholeFile(remoteLeft, left ? "left" : "deleted");
      _exit(static_cast<int>(status));
    };
    Frm_Main job(std::move(environment));
    window = &job;
    job.Form_Load();
    _exit(42);
  }
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 6);
  const std::string log = test_support::ReadWholeFile(prefix + "20240115.log");
  EXPECT_NE(log.find(":3:=:=:Upload: Err: ended by the console's close after "), std::string::npos) << log;
  EXPECT_NE(log.find("; the system ends the job within 5000 ms: the log is written before the clean-up\r\n"),
            std::string::npos)
      << log;
  EXPECT_EQ(log.find("deleted from the server"), std::string::npos) << log;
  EXPECT_EQ(test_support::ReadWholeFile(remoteLeft), "deleted");
}

class LastResortJobTest : public test_support::DiagnosticsTest {};

TEST_F(LastResortJobTest, EndsAJobStuckWhereNoDeadlineReaches) {
  test_support::TempDir folder;
  const std::string prefix = (folder.path() / "Upload_").string();
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    diagnostics::ResetClockSources();  // the real clocks: the last resort keeps real time
    auto fake = std::make_shared<test_support::FakeInternetCalls>();
    fake->connectDelay = 60s;  // a call that ignores every deadline
    FrmMainEnvironment environment;
    environment.commandLine = "[Z=4][S=srv][L=" + prefix + "]";
    environment.internetCallsFor = [fake = fake](upload_job::Transport) { return fake; };
    environment.watchdogLimit = 200ms;
    environment.lastResort = 300ms;
    Frm_Main window(std::move(environment));
    window.Form_Load();
    _exit(42);
  }
  const auto start = std::chrono::steady_clock::now();
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 30s);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 5);
  std::string log;
  for (const auto& entry : std::filesystem::directory_iterator(folder.path())) {
    log = test_support::ReadWholeFile(entry.path());
  }
  EXPECT_NE(log.find(":4:=:=:Upload: Err: ended by the watchdog after 200 ms; the job did not answer\r\n"),
            std::string::npos)
      << log;
}

