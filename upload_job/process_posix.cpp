#include <unistd.h>

#include <climits>

#include "upload_job/process.h"

namespace upload_job {

const char kFolderSeparator = '/';

std::string ProgramFolder(const char* argv0) {
  char path[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  const std::string exe = n > 0 ? std::string(path, static_cast<std::size_t>(n)) : std::string(argv0);
  const auto slash = exe.rfind('/');
  return slash == std::string::npos ? "." : exe.substr(0, slash);
}

long CurrentProcessId() { return static_cast<long>(getpid()); }

bool StandardErrorIsTerminal() { return isatty(STDERR_FILENO) != 0; }

void WriteStandardError(std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = write(STDERR_FILENO, text.data(), text.size());
    if (n <= 0) return;
    text.remove_prefix(static_cast<std::size_t>(n));
  }
}

}  // namespace upload_job
