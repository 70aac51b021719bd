#pragma once
// A program the tests start beside them (a server of their own) for as long as the object
// lives: its standard input a pipe whose closing tells it to go, the first line it prints
// read back (where it says it is ready), and at the end a short wait before it is killed.
#include <sys/types.h>

#include <string>
#include <vector>

namespace test_support {

class HelperProcess {
 public:
  // Starts arguments[0] (a path) with the arguments; waits for its first line.
  explicit HelperProcess(const std::vector<std::string>& arguments);
  ~HelperProcess();
  HelperProcess(const HelperProcess&) = delete;
  HelperProcess& operator=(const HelperProcess&) = delete;

  // The first line it printed, without its end; empty when it printed none.
  const std::string& FirstLine() const { return firstLine_; }

 private:
  pid_t pid_ = -1;
  int stdinPipe_ = -1;
  std::string firstLine_;
};

}  // namespace test_support
