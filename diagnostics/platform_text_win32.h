#pragma once
// Windows only: UTF-8 to and from the wide characters of the platform's file calls.
#include <cstddef>
#include <string>
#include <string_view>

namespace diagnostics {

std::wstring WideFromUtf8(std::string_view text);
std::string Utf8FromWide(std::wstring_view text);

// From this length on, a path is too long for the plain wide file calls (MAX_PATH, less the
// room CreateDirectoryW keeps for a file name).
inline constexpr std::size_t kLongPathFrom = 260 - 12;
// A path for the wide file calls: a shorter one as it stands; a longer one made full, in the
// "\\?\" form that lifts the limit.
std::wstring WidePathFromUtf8(std::string_view path);
// A full path in that form when it is long: "C:\x" as "\\?\C:\x", "\\server\share\x" as
// "\\?\UNC\server\share\x"; one that already has a "\\?\" or "\\.\" prefix, a short one
// and a relative one as they stand. The system normalises no such path: it must be full.
std::wstring LongPathForm(std::wstring_view fullPath);

}  // namespace diagnostics
