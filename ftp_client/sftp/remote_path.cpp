/*
 * Joins and tidies paths as text alone, without asking the server, so a ".." after a link drops
 * the link's name.
 */
#include "ftp_client/sftp/remote_path.h"

#include <vector>

namespace ftp_client::sftp {

std::string ResolveRemotePath(const std::string& folder, const std::string& name) {
  const bool fromRoot = !name.empty() && name.front() == '/';
  const bool absolute = fromRoot || (!folder.empty() && folder.front() == '/');
  const std::string whole = fromRoot ? name : folder + "/" + name;
  std::vector<std::string> steps;
  std::size_t at = 0;
  while (at <= whole.size()) {
    std::size_t end = whole.find('/', at);
    if (end == std::string::npos) end = whole.size();
    const std::string step = whole.substr(at, end - at);
    if (step == "..") {
      // "/a/b" with "../../../c" gives "/c", the extra step back being dropped. An empty folder
      // with "../c" keeps "../c", since what lies above is unknown.
      if (!steps.empty() && steps.back() != "..") {
        steps.pop_back();
      } else if (!absolute) {
        steps.push_back(step);
      }
    } else if (!step.empty() && step != ".") {
      steps.push_back(step);
    }
    at = end + 1;
  }
  std::string path = absolute ? "/" : "";
  for (std::size_t i = 0; i < steps.size(); ++i) path += (i == 0 ? "" : "/") + steps[i];
  return path.empty() ? "." : path;
}

}  // namespace ftp_client::sftp
