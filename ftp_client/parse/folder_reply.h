#pragma once
// The folder in the server's answer to PWD.
#include <optional>
#include <string>
#include <string_view>

namespace ftp_client::parse {

// 257 "<path>" with "" standing for one quote inside the path (RFC 959, appendix II).
// Nothing when the reply holds no quoted path.
std::optional<std::string> FolderOfPwdReply(std::string_view reply);

}  // namespace ftp_client::parse
