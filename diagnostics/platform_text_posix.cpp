// The system's encoding is UTF-8 here: nothing to convert.
#include "diagnostics/platform_text.h"

namespace diagnostics {

std::string FromSystemCodePage(std::string_view text) { return std::string(text); }
std::string ToSystemCodePage(std::string_view text) { return std::string(text); }

}  // namespace diagnostics
