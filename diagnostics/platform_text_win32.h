#pragma once
// Windows only: UTF-8 to and from the wide characters of the platform's file calls.
#include <string>
#include <string_view>

namespace diagnostics {

std::wstring WideFromUtf8(std::string_view text);
std::string Utf8FromWide(std::wstring_view text);

}  // namespace diagnostics
