#pragma once
// Text at the program's edges. Inside, texts are UTF-8. The platform may hand texts over, or
// want them back, in another encoding: on Windows the system's single-byte code page (the
// starter's parameters, the log file, the Internet library's single-byte calls). One source
// per platform (platform_text_posix.cpp, platform_text_win32.cpp).
#include <string>
#include <string_view>

namespace diagnostics {

std::string FromSystemCodePage(std::string_view text);
// Characters the code page lacks become "?".
std::string ToSystemCodePage(std::string_view text);

}  // namespace diagnostics
