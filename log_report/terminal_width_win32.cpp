/*
 * Measures the console's visible window, not its scroll buffer.
 */
#include <windows.h>

#include "log_report/terminal_width.h"

namespace log_report {

std::size_t StandardOutputColumns() {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (!GetConsoleScreenBufferInfo(GetStdHandle(STD_OUTPUT_HANDLE), &info)) return 0;
  // Both edges are inclusive: 0 to 79 makes 80.
  return static_cast<std::size_t>(info.srWindow.Right - info.srWindow.Left + 1);
}

}  // namespace log_report
