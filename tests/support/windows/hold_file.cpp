// Holds a file open the way another program would, for the Windows job under wine
// (scripts/windows-end-to-end.sh):
//   hold_file PATH SHARING MILLISECONDS
// SHARING lists what the holder lets others do: r (read), w (write), d (delete or rename),
// or "-" for nothing. Prints "held" once the file is open, then holds it that long.
#include <windows.h>
#include <shellapi.h>

#include <cstdio>
#include <cwchar>

int main() {
  int count = 0;
  wchar_t** arguments = CommandLineToArgvW(GetCommandLineW(), &count);
  if (arguments == nullptr || count != 4) {
    std::fputs("usage: hold_file PATH SHARING MILLISECONDS\n", stderr);
    return 2;
  }
  DWORD sharing = 0;
  if (std::wcschr(arguments[2], L'r') != nullptr) sharing |= FILE_SHARE_READ;
  if (std::wcschr(arguments[2], L'w') != nullptr) sharing |= FILE_SHARE_WRITE;
  if (std::wcschr(arguments[2], L'd') != nullptr) sharing |= FILE_SHARE_DELETE;
  const HANDLE file = CreateFileW(arguments[1], GENERIC_READ | GENERIC_WRITE, sharing, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    std::fprintf(stderr, "hold_file: cannot open (error %lu)\n", GetLastError());
    return 1;
  }
  std::puts("held");
  std::fflush(stdout);
  Sleep(static_cast<DWORD>(std::wcstoul(arguments[3], nullptr, 10)));
  CloseHandle(file);
  return 0;
}
