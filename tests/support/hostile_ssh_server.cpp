/*
 * Starts a Python script as a child process, tells it through command-line arguments what to serve
 * and what to flood, and learns the port and host key fingerprint from the first line it prints.
 */
#include "support/hostile_ssh_server.h"

#include <cstdlib>
#include <sstream>
#include <stdexcept>

namespace test_support {

bool HostileSshServer::Available() {
  return std::system("/usr/bin/python3 -c 'import paramiko' >/dev/null 2>&1") == 0;
}

HostileSshServer::HostileSshServer() : HostileSshServer(Flood{}) {}

HostileSshServer::HostileSshServer(const Flood& flood) {
  std::vector<std::string> args = {"/usr/bin/python3", ZANTH_TEST_SUPPORT_DIR "/hostile_ssh_server.py",
                                   "--root", root_.path().string(), "--user", User() + ":" + Password()};
  if (!flood.kind.empty()) {
    args.insert(args.end(), {"--flood", flood.kind, "--count", std::to_string(flood.count), "--burst",
                             std::to_string(flood.burst), "--size", std::to_string(flood.size)});
  }
  process_ = std::make_unique<HelperProcess>(args);
  // "PORT 40123 SHA256:..."
  std::istringstream line(process_->FirstLine());
  std::string word;
  unsigned port = 0;
  // An empty or different first line fails the read or the word check, so a constructed object has
  // a port and a fingerprint.
  if (!(line >> word >> port >> fingerprint_) || word != "PORT") {
    throw std::runtime_error("the hostile SSH server did not start (is python3-paramiko installed?)");
  }
  port_ = static_cast<std::uint16_t>(port);
}

}  // namespace test_support
