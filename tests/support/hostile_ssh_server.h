#pragma once
// An SSH server of the tests' own making (hostile_ssh_server.py, over Debian's
// python3-paramiko) on a free port of 127.0.0.1 for as long as the object lives: SFTP over a
// folder of its own, one user's password login, a host key made at its start (its fingerprint
// to pin), and after the login a flood of what the client never asked for.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "support/helper_process.h"
#include "support/temp_dir.h"

namespace test_support {

class HostileSshServer {
 public:
  // What is sent beside the SFTP replies: `count` messages in all, `burst` at a time, each
  // with `size` bytes of data. The kinds, as the script names them: "sftp-unknown-ids",
  // "sftp-answered-ids", "unassigned", "ignore", "debug", "other-channel", "window-adjust";
  // empty: none.
  struct Flood {
    std::string kind;
    int count = 0;
    int burst = 64;
    int size = 30000;
  };

  // Whether it can run here (python3-paramiko, which scripts/install-deps.sh installs).
  static bool Available();

  HostileSshServer();
  explicit HostileSshServer(const Flood& flood);

  std::string Address() const { return "127.0.0.1:" + std::to_string(port_); }
  const std::string& Fingerprint() const { return fingerprint_; }
  static std::string User() { return "flooded"; }
  static std::string Password() { return "the-password"; }
  // What the client sees as "/": its login starts there.
  const std::filesystem::path& Root() const { return root_.path(); }

 private:
  TempDir root_;
  std::unique_ptr<HelperProcess> process_;
  std::uint16_t port_ = 0;
  std::string fingerprint_;
};

}  // namespace test_support
