#include <windows.h>

#include "diagnostics/platform_text.h"
#include "diagnostics/platform_text_win32.h"

namespace diagnostics {

namespace {

std::wstring ToWide(std::string_view text, UINT codePage) {
  if (text.empty()) return {};
  const int size = static_cast<int>(text.size());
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
std::string Utf8FromWide(std::wstring_view text) { return FromWide(text, CP_UTF8); }

std::string FromSystemCodePage(std::string_view text) { return FromWide(ToWide(text, CP_ACP), CP_UTF8); }
std::string ToSystemCodePage(std::string_view text) { return FromWide(ToWide(text, CP_UTF8), CP_ACP); }

}  // namespace diagnostics
