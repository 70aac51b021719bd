/*
 * Copies what stands between the first quote and its closing one, so "a""b" yields a"b.
 */
#include "ftp_client/parse/folder_reply.h"

namespace ftp_client::parse {

std::optional<std::string> FolderOfPwdReply(std::string_view reply) {
  const auto open = reply.find('"');
  if (open == std::string_view::npos) return std::nullopt;
  std::string path;
  for (auto i = open + 1; i < reply.size(); ++i) {
    if (reply[i] == '"') {
      if (i + 1 < reply.size() && reply[i + 1] == '"') {
        path.push_back('"');
        ++i;
        continue;
      }
      return path;
    }
    path.push_back(reply[i]);
  }
  // The closing quote never came, so the partial path is dropped.
  return std::nullopt;
}

}  // namespace ftp_client::parse
