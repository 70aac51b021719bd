#pragma once
// vsftpd on a free port of 127.0.0.1 for as long as the object lives: anonymous logins into
// a scratch folder, TLS required on every connection (explicit, or with `implicit` from the
// first byte: implicit_ssl), and data connections that must resume the control connection's
// TLS session (require_ssl_reuse). Capped at TLS 1.2: version 3.0.3 has been seen to lose
// uploads over TLS 1.3. It needs root and vsftpd.
#include <cstdint>
#include <filesystem>
#include <string>

#include "support/server_process.h"
#include "support/test_certificates.h"
#include "support/temp_dir.h"

namespace test_support {

class VsftpdTlsServer {
 public:
  // Whether it can run here (root, and /usr/sbin/vsftpd).
  static bool Available();

  explicit VsftpdTlsServer(const TestAuthority::Issued& certificate, bool implicit = false);
  VsftpdTlsServer(const VsftpdTlsServer&) = delete;
  VsftpdTlsServer& operator=(const VsftpdTlsServer&) = delete;

  std::string Address() const { return "127.0.0.1:" + std::to_string(port_); }
  // The folder anonymous logins may write into ("pub" on the server).
  std::filesystem::path Writable() const { return folder_.path() / "root" / "pub"; }

 private:
  TempDir folder_;
  ServerProcess process_;  // ended before its folder goes
  std::uint16_t port_ = 0;
};

}  // namespace test_support
