#pragma once
// A server program that a test runs for as long as the object lives (proftpd, vsftpd, sshd):
// started with its arguments and variables of its own environment, ready once something
// listens on its port of 127.0.0.1, ended with SIGTERM and waited for.
#include <sys/types.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace test_support {

class ServerProcess {
 public:
  struct Command {
    std::vector<std::string> arguments;                             // the program's path first
    std::vector<std::pair<std::string, std::string>> environment;  // set for it alone
    bool ownGroup = false;  // a process group of its own, ended as one (a server that forks)
  };

  ServerProcess() = default;
  ~ServerProcess();
  ServerProcess(const ServerProcess&) = delete;
  ServerProcess& operator=(const ServerProcess&) = delete;

  // Whether it listens on `port` within a few seconds of its start.
  bool Start(const Command& command, std::uint16_t port);
  // Ends it now (the object's end does too).
  void Stop();

 private:
  pid_t pid_ = -1;
  bool ownGroup_ = false;
};

}  // namespace test_support
