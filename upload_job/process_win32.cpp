#include <windows.h>
#include <shellapi.h>

#include <condition_variable>
#include <cstdint>
#include <cwchar>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "diagnostics/platform_text.h"
#include "diagnostics/platform_text_win32.h"
#include "upload_job/job_limits.h"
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

std::string ArgumentsText(int, char**) {
  int count = 0;
  wchar_t** arguments = CommandLineToArgvW(GetCommandLineW(), &count);
  if (arguments == nullptr) return {};
  std::wstring line;
  for (int i = 1; i < count; ++i) {
    if (i > 1) line += L' ';
    line += arguments[i];
  }
  LocalFree(arguments);
  return Utf8FromWide(line);
}

void HideInNativeCommandLine(const std::string& secret) {
  // The copy the system keeps (and shows other programs) is the wide one.
  const std::wstring wanted = WideFromUtf8(secret);
  wchar_t* line = GetCommandLineW();
  if (wanted.empty() || line == nullptr) return;
  for (wchar_t* at = wcsstr(line, wanted.c_str()); at != nullptr; at = wcsstr(at + wanted.size(), wanted.c_str())) {
    for (std::size_t i = 0; i < wanted.size(); ++i) at[i] = L'*';
  }
}

bool StandardErrorIsTerminal() {
  DWORD mode = 0;
  return GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode) != 0;
}

int TerminalColumns() {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (!GetConsoleScreenBufferInfo(GetStdHandle(STD_ERROR_HANDLE), &info)) return 0;
  return info.srWindow.Right - info.srWindow.Left + 1;
}

namespace {

// Standard error is written by a thread of its own: a console being selected in (or paused)
// holds WriteConsoleW, a pipe nobody reads holds WriteFile. What it has not taken when the
// queue is full is dropped. A console takes wide text; a file or a pipe takes the UTF-8 bytes,
// as the Linux job writes them.
class StandardErrorWriter {
 public:
  StandardErrorWriter() : handle_(GetStdHandle(STD_ERROR_HANDLE)), console_(IsConsole(handle_)) {}

  // Whether the text was written within kStandardErrorWait (a console's is only queued).
  bool Write(std::string text) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (queued_ + text.size() > kMostQueued) return false;
    queued_ += text.size();
    waiting_.push_back(std::move(text));
    const std::uint64_t ticket = ++queuedCount_;
    if (!started_) {
      started_ = true;
      std::thread([this] { WriteQueued(); }).detach();
    }
    more_.notify_one();
    // A starter that captures standard error reads it after the job ends: the bytes must be
    // out before then.
    return console_ || written_.wait_for(lock, kStandardErrorWait, [&] { return writtenCount_ >= ticket; });
  }

 private:
  static constexpr std::size_t kMostQueued = 64 * 1024;

  static bool IsConsole(HANDLE handle) {
    DWORD mode = 0;
    return GetConsoleMode(handle, &mode) != 0;
  }

  void WriteOut(const std::string& text) const {
    DWORD written = 0;
    if (console_) {
      const std::wstring wide = WideFromUtf8(text);
      WriteConsoleW(handle_, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr);
      return;
    }
    for (std::size_t done = 0; done < text.size(); done += written) {
      if (!WriteFile(handle_, text.data() + done, static_cast<DWORD>(text.size() - done), &written, nullptr) ||
          written == 0) {
        return;
      }
    }
  }

  void WriteQueued() {
    for (;;) {
      std::string text;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        more_.wait(lock, [this] { return !waiting_.empty(); });
        text = std::move(waiting_.front());
        waiting_.pop_front();
      }
      WriteOut(text);
      std::lock_guard<std::mutex> lock(mutex_);
      queued_ -= text.size();
      ++writtenCount_;
      written_.notify_all();
    }
  }

  const HANDLE handle_;
  const bool console_;
  std::mutex mutex_;
  std::condition_variable more_;
  std::condition_variable written_;
  std::deque<std::string> waiting_;
  std::size_t queued_ = 0;
  std::uint64_t queuedCount_ = 0;
  std::uint64_t writtenCount_ = 0;
  bool started_ = false;
};

}  // namespace

bool WriteStandardError(std::string_view text) {
  static StandardErrorWriter* writer = new StandardErrorWriter;  // lives as long as the process
  return writer->Write(std::string(text));
}

void WriteSystemLog(const std::string& text) {
  const HANDLE source = RegisterEventSourceW(nullptr, L"Zanth_Production_Upload");
  if (source == nullptr) return;
  const std::wstring wide = WideFromUtf8(text);
  const wchar_t* strings[] = {wide.c_str()};
  ReportEventW(source, EVENTLOG_ERROR_TYPE, 0, 1, nullptr, 1, 0, strings, nullptr);
  DeregisterEventSource(source);
}

}  // namespace upload_job
