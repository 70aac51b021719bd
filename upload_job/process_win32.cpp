#include <windows.h>

#include <condition_variable>
#include <cwchar>
#include <deque>
#include <mutex>
#include <thread>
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

// A console being selected in (or paused) holds WriteConsoleW: the writing is done by a
// thread of its own, and what it has not taken when the queue is full is dropped.
class ConsoleWriter {
 public:
  bool Queue(std::wstring text) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (queued_ + text.size() > kMostQueued) return false;
    queued_ += text.size();
    waiting_.push_back(std::move(text));
    if (!started_) {
      started_ = true;
      std::thread([this] { Write(); }).detach();
    }
    more_.notify_one();
    return true;
  }

 private:
  static constexpr std::size_t kMostQueued = 64 * 1024;

  void Write() {
    for (;;) {
      std::wstring text;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        more_.wait(lock, [this] { return !waiting_.empty(); });
        text = std::move(waiting_.front());
        waiting_.pop_front();
      }
      DWORD written = 0;
      WriteConsoleW(GetStdHandle(STD_ERROR_HANDLE), text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
      std::lock_guard<std::mutex> lock(mutex_);
      queued_ -= text.size();
    }
  }

  std::mutex mutex_;
  std::condition_variable more_;
  std::deque<std::wstring> waiting_;
  std::size_t queued_ = 0;
  bool started_ = false;
};

}  // namespace

bool WriteStandardError(std::string_view text) {
  static ConsoleWriter* writer = new ConsoleWriter;  // lives as long as the process
  return writer->Queue(WideFromUtf8(text));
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
