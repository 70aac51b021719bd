#include <windows.h>

#include <vector>

#include "diagnostics/platform_text.h"
#include "diagnostics/platform_text_win32.h"
#include "upload_job/process.h"

using diagnostics::FromSystemCodePage;
using diagnostics::Utf8FromWide;
using diagnostics::WideFromUtf8;

namespace upload_job {

const char kFolderSeparator = '\\';

std::string ProgramFolder(const char* argv0) {
  std::vector<wchar_t> path(MAX_PATH);
  DWORD n = 0;
  while ((n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()))) == path.size()) {
    path.resize(path.size() * 2);
  }
  const std::string exe = n > 0 ? Utf8FromWide(std::wstring_view(path.data(), n)) : FromSystemCodePage(argv0);
  const auto slash = exe.find_last_of("\\/");
  return slash == std::string::npos ? "." : exe.substr(0, slash);
}

long CurrentProcessId() { return static_cast<long>(GetCurrentProcessId()); }

bool StandardErrorIsTerminal() {
  DWORD mode = 0;
  return GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode) != 0;
}

void WriteStandardError(std::string_view text) {
  const std::wstring wide = WideFromUtf8(text);
  DWORD written = 0;
  WriteConsoleW(GetStdHandle(STD_ERROR_HANDLE), wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr);
}

}  // namespace upload_job
