#pragma once
// A real FTP server (pyftpdlib) over a scratch folder, on a free port of 127.0.0.1 (or ::1), for as
// long as the object lives.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "support/helper_process.h"
#include "support/temp_dir.h"
#include "support/test_files.h"

namespace test_support {

class FtpTestServer {
 public:
  struct Options {
    // name:password:permissions, as pyftpdlib reads them
    std::vector<std::string> users = {"user:secret:elradfmwMT", "reader:secret:elr"};
    bool noMachineListing = false;  // no MLST/MLSD: clients must use LIST
    // Explicit TLS required on every connection, with this certificate and key (PEM files).
    std::string tlsCertificate;
    std::string tlsKey;
    bool implicitTls = false;  // with a certificate: TLS from the first byte (implicit FTPS)
    // The first upload's data connection is reset after this many bytes; 0: never.
    std::size_t dropFirstUploadAfter = 0;
    std::string host = "127.0.0.1";  // or "::1"
    // Every control connection from another address is turned away (421).
    std::string onlyFrom;
  };

  FtpTestServer() : FtpTestServer(Options()) {}
  explicit FtpTestServer(const Options& options);
  ~FtpTestServer();
  FtpTestServer(const FtpTestServer&) = delete;
  FtpTestServer& operator=(const FtpTestServer&) = delete;

  std::uint16_t Port() const { return port_; }
  // The server text that reaches it: an IPv6 address takes its port after '#'.
  std::string Address() const {
    return host_ + (host_.find(':') == std::string::npos ? ":" : "#") + std::to_string(port_);
  }
  const std::filesystem::path& Root() const { return root_.path(); }

 private:
  TempDir root_;
  std::unique_ptr<HelperProcess> process_;
  std::uint16_t port_ = 0;
  std::string host_;
};

}  // namespace test_support
