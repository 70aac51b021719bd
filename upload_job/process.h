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
// On Windows from the wide command line (argv holds stand-ins for letters outside the code
// page).
std::string ArgumentsText(int argc, char** argv);
// Overwrites `secret` wherever it stands in the process's own command line (what other users
// of the system can read of it, as `ps` does) with "*"; the job has read it by then.
void HideInCommandLine(int argc, char** argv, const std::string& secret);
// The same in a copy of the command line the platform keeps besides argv (Windows does).
void HideInNativeCommandLine(const std::string& secret);
// A text unique to this run of the job, for names that no other job may take: the process's
// number and a random part ("12345-9f3a").
std::string UniqueJobToken();

bool StandardErrorIsTerminal();
// Standard error's width in columns; 0 when it is no terminal or will not say.
int TerminalColumns();
// Writes to standard error without ever waiting on a terminal: what a paused terminal (or a
// full pipe) cannot take now is dropped. On Windows a file or a pipe takes the UTF-8 bytes
// within kStandardErrorWait. False when anything was dropped.
bool WriteStandardError(std::string_view text);
// One entry in the system's own log (syslog on Linux, the Application event log on Windows).
void WriteSystemLog(const std::string& text);

}  // namespace upload_job
