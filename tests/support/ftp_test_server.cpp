#include "support/ftp_test_server.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <stdexcept>
#include <thread>

namespace test_support {

FtpTestServer::FtpTestServer(const Options& options) : host_(options.host) {
  int in[2];
  int out[2];
  // Close-on-exec, so that a second server does not hold the first one's pipes open.
  if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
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
  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("fork");
  if (pid_ == 0) {
    dup2(in[0], 0);
    dup2(out[1], 1);
    close(in[1]);
    close(out[0]);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  close(in[0]);
  close(out[1]);
  stdinPipe_ = in[1];
  FILE* reader = fdopen(out[0], "r");
  char line[64] = {};
  const bool got = reader != nullptr && std::fgets(line, sizeof line, reader) != nullptr;
  if (reader != nullptr) std::fclose(reader);
  unsigned port = 0;
  if (!got || std::sscanf(line, "PORT %u", &port) != 1) {
    throw std::runtime_error("the test FTP server did not start (is python3-pyftpdlib installed?)");
  }
  port_ = static_cast<std::uint16_t>(port);
}

FtpTestServer::~FtpTestServer() {
  if (stdinPipe_ >= 0) close(stdinPipe_);
  if (pid_ <= 0) return;
  for (int i = 0; i < 100; ++i) {
    if (waitpid(pid_, nullptr, WNOHANG) == pid_) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  kill(pid_, SIGKILL);
  waitpid(pid_, nullptr, 0);
}

}  // namespace test_support
