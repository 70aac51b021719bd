/*
 * Converts text between UTF-8, wide characters and the system code page, and prepares wide paths
 * for Windows file calls. Conversions between the two narrow encodings pass through wide text. A
 * long path is made full before it gets its prefix, because the system takes a prefixed path
 * literally.
 */
#include <windows.h>

#include <algorithm>

#include "diagnostics/platform_text.h"
#include "diagnostics/platform_text_win32.h"

namespace diagnostics {

namespace {

std::wstring ToWide(std::string_view text, UINT codePage) {
  // The conversion call treats a size of 0 as an error, so empty text returns early.
  if (text.empty()) return {};
  const int size = static_cast<int>(text.size());
  // Without a buffer the call just reports the length needed; as the size is explicit, no
  // terminator is counted.
  const int length = MultiByteToWideChar(codePage, 0, text.data(), size, nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(codePage, 0, text.data(), size, wide.data(), length);
  return wide;
}

std::string FromWide(std::wstring_view text, UINT codePage) {
  if (text.empty()) return {};
  const int size = static_cast<int>(text.size());
  const int length = WideCharToMultiByte(codePage, 0, text.data(), size, nullptr, 0, nullptr, nullptr);
  std::string narrow(static_cast<std::size_t>(length), '\0');
  WideCharToMultiByte(codePage, 0, text.data(), size, narrow.data(), length, nullptr, nullptr);
  return narrow;
}

}  // namespace

std::wstring WideFromUtf8(std::string_view text) { return ToWide(text, CP_UTF8); }

std::wstring LongPathForm(std::wstring_view fullPath) {
  std::wstring path(fullPath);
  // Prefixed paths must be tested first: they also begin with two backslashes and would pass for a
  // server name below.
  if (path.size() < kLongPathFrom || path.starts_with(L"\\\\?\\") || path.starts_with(L"\\\\.\\")) return path;
  const bool unc = path.starts_with(L"\\\\") || path.starts_with(L"//");
  const bool drive = path.size() > 2 && path[1] == L':' && (path[2] == L'\\' || path[2] == L'/');
  if (!unc && !drive) return path;
  // The prefix turns off the system's own reading of the path: "/" is no separator then.
  std::replace(path.begin(), path.end(), L'/', L'\\');
  return unc ? L"\\\\?\\UNC\\" + path.substr(2) : L"\\\\?\\" + path;
}

std::wstring WidePathFromUtf8(std::string_view path) {
  const std::wstring wide = WideFromUtf8(path);
  if (wide.size() < kLongPathFrom) return wide;
  const DWORD needed = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
  if (needed == 0) return wide;
  std::wstring full(needed, L'\0');
  const DWORD length = GetFullPathNameW(wide.c_str(), needed, full.data(), nullptr);
  // The first call counted the terminator and this one does not, so success is below needed. A
  // larger result means the full path grew between the calls.
  if (length == 0 || length >= needed) return wide;
  full.resize(length);
  return LongPathForm(full);
}
std::string Utf8FromWide(std::wstring_view text) { return FromWide(text, CP_UTF8); }

std::string FromSystemCodePage(std::string_view text) { return FromWide(ToWide(text, CP_ACP), CP_UTF8); }
std::string ToSystemCodePage(std::string_view text) { return FromWide(ToWide(text, CP_UTF8), CP_ACP); }

}  // namespace diagnostics
