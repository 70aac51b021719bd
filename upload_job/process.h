#pragma once
// What the job takes from its process: process.cpp, and one source per platform
// (process_posix.cpp, process_win32.cpp).
#include <string>
#include <string_view>

namespace upload_job {

// The process's number, as the system knows it.
long CurrentProcessId();
// Between a folder and a name in the platform's paths.
extern const char kFolderSeparator;

// The folder that holds the running executable (argv0 when the system cannot tell).
std::string ProgramFolder(const char* argv0);
// The command line's arguments, without the program's name, joined with one space, as UTF-8.
std::string ArgumentsText(int argc, char** argv);
bool StandardErrorIsTerminal();
// A text unique to this run of the job, for names that no other job may take: the process's
// number and a random part ("12345-9f3a").
std::string UniqueJobToken();
void WriteStandardError(std::string_view text);

}  // namespace upload_job
