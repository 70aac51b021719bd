#pragma once
// proftpd on a free port of 127.0.0.1 for as long as the object lives, as a site that keeps
// what it holds: a user "user" (password "secret") in a scratch folder of its own,
// AllowOverwrite off (no STOR, and no rename, over a file that stands) and its default
// AllowStoreRestart off (no REST before a STOR, no APPE). It needs root and Debian's proftpd as
// scripts/install-deps.sh unpacks it.
#include <cstdint>
#include <filesystem>
#include <string>

#include "support/server_process.h"
#include "support/temp_dir.h"

namespace test_support {

class ProftpdServer {
 public:
  // Whether it can run here (root, and proftpd where the script unpacks it).
  static bool Available();

  ProftpdServer();
  ProftpdServer(const ProftpdServer&) = delete;
  ProftpdServer& operator=(const ProftpdServer&) = delete;

  std::uint16_t Port() const { return port_; }
  std::string Address() const { return "127.0.0.1:" + std::to_string(port_); }
  // The user's folder, where a login starts.
  std::filesystem::path Root() const { return folder_.path() / "root"; }

 private:
  TempDir folder_;
  ServerProcess process_;  // ended before its folder goes
  std::uint16_t port_ = 0;
};

}  // namespace test_support
