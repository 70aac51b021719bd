#include "support/ftp_test_server.h"

#include <cstdio>
#include <stdexcept>

namespace test_support {

FtpTestServer::FtpTestServer(const Options& options) : host_(options.host) {
  std::vector<std::string> args = {"/usr/bin/python3", ZANTH_SCRIPTS_DIR "/local_ftp_server.py",
                                   "--root", root_.path().string(), "--host", options.host};
  for (const auto& user : options.users) {
    args.push_back("--user");
    args.push_back(user);
  }
  if (options.noMachineListing) args.push_back("--no-mlst");
  if (!options.tlsCertificate.empty()) args.insert(args.end(), {"--tls", options.tlsCertificate, options.tlsKey});
  if (options.implicitTls) args.push_back("--implicit-tls");
  if (!options.onlyFrom.empty()) args.insert(args.end(), {"--only-from", options.onlyFrom});
  if (options.dropFirstUploadAfter > 0) {
    args.insert(args.end(), {"--drop-first-upload-after", std::to_string(options.dropFirstUploadAfter)});
  }
  process_ = std::make_unique<HelperProcess>(args);
  unsigned port = 0;
  if (std::sscanf(process_->FirstLine().c_str(), "PORT %u", &port) != 1) {
    throw std::runtime_error("the test FTP server did not start (is python3-pyftpdlib installed?)");
  }
  port_ = static_cast<std::uint16_t>(port);
}

FtpTestServer::~FtpTestServer() = default;

}  // namespace test_support
