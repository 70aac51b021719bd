/*
 * Checks appending a block of text to a log file that several processes may share.
 * AppendBlockLocked takes the path and a function that makes the block, and its result tells
 * whether the block was written. The tests run it on real files in a temporary folder: with
 * competing processes, with the lock held elsewhere, with targets that are no regular file and
 * with too little room. Child processes do the work where several writers or a separate size limit
 * are needed, and hand their verdict back as exit status.
 */
#include "diagnostics/log_file.h"

#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>

#include <fstream>
#include <map>
#include <sstream>

#include "support/file_size_limit.h"
#include "support/temp_dir.h"

using namespace diagnostics;

namespace {

// About 35 KB with its owner's numbers in each line, so a mix of two blocks cannot equal a rebuilt
// one. No body line holds "END ", which lets the reader find the footer by searching for it.
std::string Block(int process, int round) {
  std::string block = "BEGIN " + std::to_string(process) + " " + std::to_string(round) + "\r\n";
  for (int i = 0; i < 400; ++i) {
    block += std::to_string(process) + ":" + std::to_string(round) + ":" + std::to_string(i) +
             std::string(80, 'x') + "\r\n";
  }
  return block + "END " + std::to_string(process) + " " + std::to_string(round) + "\r\n";
}

}  // namespace

TEST(AppendBlockLocked, BlocksOfProcessesThatAppendAtOnceNeverInterleave) {
  test_support::TempDir dir;
  const std::string path = (dir.path() / "shared.log").string();
  constexpr int kProcesses = 6;
  constexpr int kRounds = 20;
  std::vector<pid_t> children;
  for (int p = 0; p < kProcesses; ++p) {
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      bool ok = true;
      // The append stands before "&& ok", so later rounds still run after a failure.
      for (int r = 0; r < kRounds; ++r) ok = AppendBlockLocked(path, [&] { return Block(p, r); }) && ok;
      // _exit runs no destructors, so releasing dir stays with the parent.
      _exit(ok ? 0 : 1);
    }
    children.push_back(pid);
  }
  for (const pid_t pid : children) {
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  std::ifstream in(path, std::ios::binary);
  std::stringstream all;
  all << in.rdbuf();
  const std::string content = all.str();
  std::map<std::string, int> seen;
  std::size_t at = 0;
  while (at < content.size()) {
    const auto end = content.find("END ", at);
    ASSERT_NE(end, std::string::npos);
    const auto stop = content.find("\r\n", end) + 2;
    const std::string block = content.substr(at, stop - at);
    // Skips the 6 characters of "BEGIN " to reach the two numbers.
    std::istringstream head(block.substr(6));
    int p = -1;
    int r = -1;
    head >> p >> r;
    ASSERT_EQ(block, Block(p, r)) << "block of process " << p << " round " << r << " is damaged";
    ++seen[std::to_string(p) + "/" + std::to_string(r)];
    at = stop;
  }
  EXPECT_EQ(seen.size(), static_cast<std::size_t>(kProcesses * kRounds));
}

TEST(AppendBlockLocked, AppendsEvenWhenTheLockCannotBeHad) {
  test_support::TempDir dir;
  const std::string path = (dir.path() / "held.log").string();
  const int holder = ::open(path.c_str(), O_WRONLY | O_CREAT, 0644);
  ASSERT_GE(holder, 0);
  // An flock lock belongs to the open file description, so this one also stands against another
  // open in the same process. It is held until after the append.
  ASSERT_EQ(flock(holder, LOCK_EX), 0);
  EXPECT_TRUE(AppendBlockLocked(path, [] { return std::string("late\r\n"); },
                                std::chrono::milliseconds(50)));
  ::close(holder);
  std::ifstream in(path, std::ios::binary);
  std::string line;
  std::getline(in, line);
  EXPECT_EQ(line, "late\r");
}

TEST(AppendBlockLocked, MissingFoldersAreMadeAndOnlyARegularFileIsWritten) {
  test_support::TempDir dir;
  EXPECT_TRUE(AppendBlockLocked((dir.path() / "no" / "such" / "x.log").string(), [] { return std::string("x"); }));
  EXPECT_TRUE(std::filesystem::exists(dir.path() / "no" / "such" / "x.log"));
  // A FIFO (or a hung share's like) under the name is refused at once, never waited on.
  const auto fifo = dir.path() / "fifo.log";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
  const auto start = std::chrono::steady_clock::now();
  // Opening a FIFO for writing normally blocks until a reader comes, and there is none here.
  EXPECT_FALSE(AppendBlockLocked(fifo.string(), [] { return std::string("x"); }));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
  EXPECT_FALSE(AppendBlockLocked(dir.path().string(), [] { return std::string("x"); }));
  // A symbolic link as the log file is not followed, whether its target exists or not.
  const auto target = dir.path() / "target";
  std::filesystem::create_symlink(target, dir.path() / "link.log");
  // Following the link here would create the missing target.
  EXPECT_FALSE(AppendBlockLocked((dir.path() / "link.log").string(), [] { return std::string("x"); }));
  EXPECT_FALSE(std::filesystem::exists(target));
  { std::ofstream(target) << "kept"; }
  EXPECT_FALSE(AppendBlockLocked((dir.path() / "link.log").string(), [] { return std::string("x"); }));
  EXPECT_EQ(std::filesystem::file_size(target), 4u);
}

// A disk that fills up (a size limit on this process's files stands in for it): the block
// goes in whole or not at all, never torn.
TEST(AppendBlockLocked, ABlockThatDoesNotFitLeavesTheFileAsItWas) {
  test_support::TempDir dir;
  const std::string path = (dir.path() / "full.log").string();
  ASSERT_TRUE(AppendBlockLocked(path, [] { return std::string(1000, 'a'); }));
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // 1000 bytes are there and 500 more would fit, so a torn write would show as a longer file.
    // Set in the child, the limit does not reach the tests that follow.
    test_support::LimitFileSizes(1500);
    const bool appended = AppendBlockLocked(path, [] { return std::string(1000, 'b'); });
    // The refusal is the wanted result, hence the reversed exit status.
    _exit(appended ? 1 : 0);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  std::ifstream in(path, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), std::string(1000, 'a'));
}
