#pragma once
// Paths on an SFTP server, which keeps no current folder: the backend keeps one and makes
// every name a path from it.
#include <string>

namespace ftp_client::sftp {

// `name` seen from `folder`: an absolute name stands alone, a relative one continues the
// folder; "." and empty steps go, ".." takes one step back (never above the root of an
// absolute path). An empty folder is the one the login left us in: the path stays relative.
std::string ResolveRemotePath(const std::string& folder, const std::string& name);

}  // namespace ftp_client::sftp
