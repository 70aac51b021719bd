#pragma once
// OpenSSH's sshd on a free port of 127.0.0.1 for as long as the object lives: host keys made
// for it, SFTP inside sshd (internal-sftp), and a folder of the test's own where a login
// starts. Logins are for the test user that scripts/sftp-test-user.sh makes (a password and
// an ed25519 key, in that user's home; root, sshd and that user are needed), or, run as
// whoever runs the tests, for that user alone and by key only (a key made for the server, a
// folder of its own to start in; sshd alone is needed).
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "support/server_process.h"
#include "support/temp_dir.h"

namespace test_support {

class OpenSshServer {
 public:
  struct Options {
    // The kinds of host key it has ("ed25519", "ecdsa", "rsa"), the first offered first.
    std::vector<std::string> hostKeys = {"ed25519", "ecdsa"};
    // Logins by password are answered as keyboard-interactive only (through PAM).
    bool keyboardInteractiveOnly = false;
    // sshd_config lines that come first, so that they hold ("Ciphers ...", "HostKeyAlgorithms ...").
    std::string configFirst;
    // Options of internal-sftp ("-P posix-rename": a request it refuses).
    std::string sftpOptions;
    // sshd runs as whoever runs the tests, and takes that user's key logins alone.
    bool asInvokingUser = false;
  };
  // The user a key login names, with the key (a copy of it under a passphrase, and that).
  struct KeyLogin {
    std::string user;
    std::string keyFile;
    std::string protectedKeyFile;
    std::string passphrase;
  };

  // Whether it can run here for the test user: root, sshd and that user.
  static bool Available();
  // Whether it can run here as whoever runs the tests: sshd.
  static bool AvailableToInvokingUser();

  OpenSshServer();
  explicit OpenSshServer(const Options& options);
  ~OpenSshServer();
  OpenSshServer(const OpenSshServer&) = delete;
  OpenSshServer& operator=(const OpenSshServer&) = delete;

  std::string Address() const { return "127.0.0.1:" + std::to_string(port_); }
  std::uint16_t Port() const { return port_; }
  // A host key's fingerprint as ssh-keygen -l prints it ("SHA256:..."), and its line for a
  // known_hosts file ("[127.0.0.1]:port ssh-ed25519 AAAA...").
  std::string Fingerprint(const std::string& kind) const;
  std::string KnownHostsLine(const std::string& kind) const;

  // The test user's login.
  static std::string User();
  static std::string Password();
  static std::string KeyFile();
  static std::string ProtectedKeyFile();
  static std::string Passphrase();
  // The key login this server takes: the test user's, or the invoking user's.
  const KeyLogin& Keys() const { return keys_; }

  // The test's folder in the user's home (the folder a login starts in), and its name there.
  const std::filesystem::path& Folder() const { return folder_; }
  std::string FolderName() const { return folder_.filename().string(); }

 private:
  TempDir dir_;
  KeyLogin keys_;
  std::filesystem::path folder_;
  ServerProcess process_;
  std::uint16_t port_ = 0;
};

}  // namespace test_support
