// A module that tells when it is loaded: it writes the file that ZANTH_PLANTED_MARKER names.
// Named by a planted OpenSSL configuration (scripts/windows-end-to-end.sh), it shows whether
// the job read that configuration: OpenSSL loads a configuration's provider modules.
#include <windows.h>

BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
  if (reason != DLL_PROCESS_ATTACH) return TRUE;
  wchar_t marker[MAX_PATH];
  const DWORD length = GetEnvironmentVariableW(L"ZANTH_PLANTED_MARKER", marker, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return TRUE;
  const HANDLE file = CreateFileW(marker, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
  return TRUE;
}
