#pragma once
// The width of the terminal that standard output writes to: terminal_width_posix.cpp,
// terminal_width_win32.cpp.
#include <cstddef>

namespace log_report {

// Columns; 0 when standard output is no terminal (a file, a pipe) or will not say.
std::size_t StandardOutputColumns();

}  // namespace log_report
