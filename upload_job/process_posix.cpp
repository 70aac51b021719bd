#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <syslog.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

#include "upload_job/process.h"

namespace upload_job {

const char kFolderSeparator = '/';

namespace {

// Standard error opened again, for this process alone, without waiting: a terminal paused by
// Ctrl-S (or a pipe nobody reads) then refuses at once instead of holding the job. Setting
// O_NONBLOCK on descriptor 2 itself would change it for the shell that shares it.
int StandardErrorWithoutWaiting() {
  static const int fd = [] {
    const int reopened = ::open("/proc/self/fd/2", O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    return reopened >= 0 ? reopened : STDERR_FILENO;
  }();
  return fd;
}

}  // namespace

long CurrentProcessId() { return static_cast<long>(getpid()); }

std::string ProgramFolder(const char* argv0) {
  char path[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  const std::string exe = n > 0 ? std::string(path, static_cast<std::size_t>(n)) : std::string(argv0);
  const auto slash = exe.rfind('/');
  return slash == std::string::npos ? "." : exe.substr(0, slash);
}

std::string ArgumentsText(int argc, char** argv) {
  std::string line;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) line += ' ';
    line += argv[i];
  }
  return line;
}

void HideInNativeCommandLine(const std::string&) {
  // argv is what the system shows of the command line: nothing else to hide.
}

bool StandardErrorIsTerminal() { return isatty(STDERR_FILENO) != 0; }

int TerminalColumns() {
  winsize size{};
  return ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 ? size.ws_col : 0;
}

bool WriteStandardError(std::string_view text) {
  const int fd = StandardErrorWithoutWaiting();
  while (!text.empty()) {
    if (fd == STDERR_FILENO) {
      // Not reopened: write only what there is room for now.
      pollfd room{fd, POLLOUT, 0};
      if (::poll(&room, 1, 0) != 1) return false;
    }
    const ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    text.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

void WriteSystemLog(const std::string& text) {
  openlog("Zanth_Production_Upload", LOG_PID, LOG_USER);
  syslog(LOG_ERR, "%s", text.c_str());
  closelog();
}

}  // namespace upload_job
