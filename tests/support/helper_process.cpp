#include "support/helper_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <stdexcept>
#include <thread>

namespace test_support {

HelperProcess::HelperProcess(const std::vector<std::string>& arguments) {
  int in[2];
  int out[2];
  // Close-on-exec, so that a second helper does not hold the first one's pipes open.
  if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("fork");
  if (pid_ == 0) {
    dup2(in[0], 0);
    dup2(out[1], 1);
    std::vector<std::string> args = arguments;
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  close(in[0]);
  close(out[1]);
  stdinPipe_ = in[1];
  FILE* reader = fdopen(out[0], "r");
  char line[256] = {};
  if (reader != nullptr && std::fgets(line, sizeof line, reader) != nullptr) firstLine_ = line;
  if (reader != nullptr) std::fclose(reader);
  while (!firstLine_.empty() && (firstLine_.back() == '\n' || firstLine_.back() == '\r')) firstLine_.pop_back();
}

HelperProcess::~HelperProcess() {
  if (stdinPipe_ >= 0) close(stdinPipe_);
  if (pid_ <= 0) return;
  for (int i = 0; i < 100; ++i) {
    if (waitpid(pid_, nullptr, WNOHANG) == pid_) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  kill(pid_, SIGKILL);
  waitpid(pid_, nullptr, 0);
}

}  // namespace test_support
