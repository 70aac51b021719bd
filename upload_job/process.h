#pragma once
// What the job takes from its process: process.cpp, and one source per platform
// (process_posix.cpp, process_win32.cpp).
#include <string>
#include <string_view>

namespace upload_job {

// Between a folder and a name in the platform's paths.
extern const char kFolderSeparator;

// The folder that holds the running executable (argv0 when the system cannot tell).
std::string ProgramFolder(const char* argv0);
// The command line's arguments, without the program's name, joined with one space, as UTF-8.
std::string ArgumentsText(int argc, char** argv);
bool StandardErrorIsTerminal();
void WriteStandardError(std::string_view text);

}  // namespace upload_job
