#pragma once
// The built job as a separate process: a folder of its own (with its TLS module), a real
// FTP server, the job run with short waits, its log read back line by line.
#include <gtest/gtest.h>
#include <signal.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "support/ftp_test_server.h"
#include "support/temp_dir.h"
#include "support/test_files.h"
#include "upload_job/frm_main.h"

namespace job_test {

inline constexpr auto kJobTimeLimit = std::chrono::seconds(90);
// Short waits for the job (the watchdog stays at twenty minutes), and what they allow.
inline const std::string kShortWaits = "connect=2000,reply=1000,data=1000";
// What the watchdog's end may take: the removal of the partial file, and the job's own end.
inline constexpr auto kWatchdogCleanupForTests = upload_job::kCleanupLimit + std::chrono::milliseconds(1500);
inline constexpr auto kReplyTimeout = std::chrono::milliseconds(1000);

// The log's lines without their CR LF, time stamps replaced by "T".
inline std::vector<std::string> LogLines(const std::string& log) {
  static const std::regex stamp(R"(^\d\d:\d\d:\d\d:\d\d\d)");
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < log.size()) {
    const auto end = log.find("\r\n", start);
    if (end == std::string::npos) {
      lines.push_back("UNTERMINATED:" + log.substr(start));
      break;
    }
    lines.push_back(std::regex_replace(log.substr(start, end - start), stamp, "T"));
    start = end + 2;
  }
  return lines;
}

inline std::string Banner(const std::string& rest) { return "T : :=:=:" + rest; }

// The framed lines of a log (their rules dropped), after the opening banner.
inline std::vector<std::string> Messages(const std::vector<std::string>& log) {
  std::vector<std::string> texts;
  for (const auto& line : log) {
    if (line.find(":=:=:=") == std::string::npos) texts.push_back(line);
  }
  return texts;
}

// The framed entries of a log: each between two equal rules of "=".
inline std::vector<std::string> Framed(const std::vector<std::string>& log) {
  std::vector<std::string> texts;
  for (std::size_t i = 1; i + 1 < log.size(); ++i) {
    if (log[i - 1] == log[i + 1] && log[i + 1].ends_with("=====")) texts.push_back(log[i]);
  }
  return texts;
}

}  // namespace job_test

using namespace job_test;

using test_support::FtpTestServer;
using test_support::PatternBytes;
using test_support::ReadWholeFile;
using test_support::WriteWholeFile;
namespace fs = std::filesystem;

class JobProcessTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { server = std::make_unique<FtpTestServer>(); }
  static void TearDownTestSuite() { server.reset(); }

  void SetUp() override {
    // The job looks for its parameter file beside its executable: give it a folder of its own,
    // with the TLS module beside it as a deployed job has.
    job = programFolder.path() / "Zanth_Production_Upload";
    fs::copy_file(ZANTH_JOB_EXECUTABLE, job);
    fs::copy_file(ZANTH_TLS_MODULE, programFolder.path() / fs::path(ZANTH_TLS_MODULE).filename());
    logPrefix = (programFolder.path() / "logs" / "Upload_").string();
    fs::create_directories(programFolder.path() / "logs");
    folder = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    fs::create_directories(server->Root() / folder);
  }

  std::string ParameterFile(const std::string& key) const {
    return (programFolder.path() / ("Zanth_Tools_Data_Upload_" + key + ".txt")).string();
  }
  std::string LocalFile(const std::string& name, std::size_t size) {
    const auto path = programFolder.path() / name;
    WriteWholeFile(path, PatternBytes(size));
    return path.string();
  }
  std::string Tags(const std::string& server, const std::string& local, const std::string& extra = "") const {
    return "[Z=2][S=" + server + "][U=user][P=secret][D=\\" + folder + "\\][F=" + local + "][L=" +
           logPrefix + "]" + extra;
  }

  // Starts the job with the given arguments and ZANTH_TEST_TIMEOUTS (standard error to a file
  // when one is named); its process.
  pid_t Start(const std::vector<std::string>& arguments, const std::string& timeouts = kShortWaits,
              const std::string& standardError = "", const std::function<void()>& inChild = {}) {
    started = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
      if (inChild) inChild();
      setenv("ZANTH_TEST_TIMEOUTS", timeouts.c_str(), 1);
      if (!standardError.empty()) {
        const int fd = open(standardError.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(fd, STDERR_FILENO);
      }
      std::vector<std::string> args = {job.string()};
      args.insert(args.end(), arguments.begin(), arguments.end());
      std::vector<char*> argv;
      for (auto& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      execv(argv[0], argv.data());
      _exit(127);
    }
    return pid;
  }
  // Its exit status, or -1 when it had to be killed (-2 when a signal ended it). Its peak
  // memory is left in peakKiB, its time since the last Start in took.
  int Wait(pid_t pid) {
    const auto deadline = started + kJobTimeLimit;
    int status = 0;
    rusage usage{};
    while (wait4(pid, &status, WNOHANG, &usage) == 0) {
      if (std::chrono::steady_clock::now() > deadline) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        return -1;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    peakKiB = usage.ru_maxrss;
    took = std::chrono::steady_clock::now() - started;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -2;
  }
  int Run(const std::vector<std::string>& arguments, const std::string& timeouts = kShortWaits,
          const std::string& standardError = "") {
    return Wait(Start(arguments, timeouts, standardError));
  }

  std::vector<std::string> Log() const {
    for (const auto& entry : fs::directory_iterator(programFolder.path() / "logs")) {
      return LogLines(ReadWholeFile(entry.path()));
    }
    return {};
  }
  fs::path Remote(const std::string& name) const { return server->Root() / folder / name; }

  inline static std::unique_ptr<FtpTestServer> server;
  test_support::TempDir programFolder;
  fs::path job;
  std::string logPrefix;
  std::string folder;
  long peakKiB = 0;
  std::chrono::steady_clock::duration took{};
  std::chrono::steady_clock::time_point started;
};

