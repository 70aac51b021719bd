/*
 * Asks the terminal driver for the column count, once isatty confirms there is a terminal.
 */
#include <sys/ioctl.h>
#include <unistd.h>

#include "log_report/terminal_width.h"

namespace log_report {

std::size_t StandardOutputColumns() {
  winsize size{};
  if (isatty(STDOUT_FILENO) == 0 || ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0) return 0;
  return size.ws_col;
}

}  // namespace log_report
