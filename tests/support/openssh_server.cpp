/*
 * Sets up and runs an sshd that serves SFTP on loopback, with its host keys, configuration and log
 * in a temporary directory. The constructor first settles who may log in, the prepared test user
 * or whoever runs the tests, then makes host keys, picks a port, writes the configuration from all
 * of these and starts the process. Fingerprint and KnownHostsLine later read the public halves of
 * those host keys.
 */
#include "support/openssh_server.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <random>
#include <stdexcept>

#include "support/loopback_ports.h"
#include "support/test_files.h"

namespace test_support {

namespace fs = std::filesystem;

namespace {

constexpr const char* kSshd = "/usr/sbin/sshd";
constexpr const char* kUser = "zanth-sftp";
const fs::path kState = "/var/lib/zanth-test/sftp";

// The first line a command prints.
std::string FirstLineOf(const std::string& command) {
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) throw std::runtime_error("cannot run " + command);
  // A line longer than 4095 characters is cut there. The command's exit status is not looked at,
  // only whether it printed something.
  char line[4096] = {};
  const bool read = std::fgets(line, sizeof line, pipe) != nullptr;
  pclose(pipe);
  if (!read) throw std::runtime_error("no output from " + command);
  std::string text(line);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

void Run(const std::string& command) {
  if (std::system(command.c_str()) != 0) throw std::runtime_error("failed: " + command);
}

// A line end after the text in the file must not become part of the password, passphrase or key
// line.
std::string TrimmedFile(const fs::path& path) {
  std::string text = ReadWholeFile(path);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

}  // namespace

bool OpenSshServer::Available() {
  return geteuid() == 0 && access(kSshd, X_OK) == 0 && getpwnam(kUser) != nullptr && fs::exists(kState / "password");
}

bool OpenSshServer::AvailableToInvokingUser() { return access(kSshd, X_OK) == 0; }

std::string OpenSshServer::User() { return kUser; }
std::string OpenSshServer::Password() { return TrimmedFile(kState / "password"); }
std::string OpenSshServer::KeyFile() { return (kState / "id_ed25519").string(); }
std::string OpenSshServer::ProtectedKeyFile() { return (kState / "id_ed25519_protected").string(); }
std::string OpenSshServer::Passphrase() { return TrimmedFile(kState / "passphrase"); }

OpenSshServer::OpenSshServer() : OpenSshServer(Options{}) {}

OpenSshServer::OpenSshServer(const Options& options) {
  // Root's sshd separates its privileges into this folder; another user's has none to separate.
  if (geteuid() == 0) fs::create_directories("/run/sshd");
  fs::permissions(dir_.path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                   fs::perms::others_read | fs::perms::others_exec);
  std::random_device random;
  std::string authorizedKeys;
  std::string startFolder;
  if (options.asInvokingUser) {
    const passwd* me = getpwuid(geteuid());
    if (me == nullptr) throw std::runtime_error("who runs the tests has no name");
    keys_.user = me->pw_name;
    keys_.keyFile = (dir_.path() / "id_ed25519").string();
    keys_.protectedKeyFile = keys_.keyFile + "_protected";
    // Letters, digits and a hyphen only, so it can stand unquoted in the shell command below.
    keys_.passphrase = "pass-" + std::to_string(random());
    Run("ssh-keygen -q -t ed25519 -N '' -f " + keys_.keyFile);
    // The copy is put under the passphrase in place, so both files hold the same key and one .pub
    // file admits either.
    fs::copy_file(keys_.keyFile, keys_.protectedKeyFile);
    Run("ssh-keygen -q -p -N " + keys_.passphrase + " -f " + keys_.protectedKeyFile + " >/dev/null");
    authorizedKeys = keys_.keyFile + ".pub";
    // A folder of its own to start in, not the user's home.
    startFolder = (dir_.path() / "home").string();
    folder_ = fs::path(startFolder) / ("t-" + std::to_string(random()));
    fs::create_directories(folder_);
  } else {
    const passwd* user = getpwnam(kUser);
    if (user == nullptr) throw std::runtime_error("no SFTP test user: run scripts/sftp-test-user.sh");
    keys_ = {kUser, KeyFile(), ProtectedKeyFile(), Passphrase()};
    authorizedKeys = (kState / "authorized_keys").string();
    folder_ = fs::path(user->pw_dir) / ("t-" + std::to_string(random()));
    fs::create_directories(folder_);
    // The folder was made by root, but the login works under the test user's ids and must own it
    // to write there.
    if (chown(folder_.c_str(), user->pw_uid, user->pw_gid) != 0) throw std::runtime_error("cannot give the folder away");
  }
  // By default password logins are on and keyboard-interactive is off; keyboardInteractiveOnly
  // swaps the two and turns PAM on; asInvokingUser turns both off, which leaves the key.
  const bool passwords = !options.asInvokingUser;

  std::string hostKeys;
  for (const std::string& kind : options.hostKeys) {
    const fs::path key = dir_.path() / ("host_" + kind);
    Run("ssh-keygen -q -t " + kind + " -N '' -f " + key.string());
    hostKeys += "HostKey " + key.string() + "\n";
  }
  port_ = FreeLoopbackPort();
  const std::string config = (dir_.path() / "sshd_config").string();
  // sshd keeps the first value it meets for most keywords, so configFirst wins over the lines
  // after it. When set, its text must end in a newline, or Port would join its last line. The
  // stream is a temporary, closed at the end of the statement, so the file is complete before sshd
  // reads it.
  std::ofstream(config) << options.configFirst << "Port " << port_ << "\nListenAddress 127.0.0.1\n" << hostKeys
                        << "PidFile none\nUsePAM " << (options.keyboardInteractiveOnly ? "yes" : "no")
                        << "\nStrictModes no\nAllowUsers " << keys_.user << "\nPasswordAuthentication "
                        << (passwords && !options.keyboardInteractiveOnly ? "yes" : "no")
                        << "\nKbdInteractiveAuthentication " << (passwords && options.keyboardInteractiveOnly ? "yes" : "no")
                        << "\nPubkeyAuthentication yes\nAuthorizedKeysFile " << authorizedKeys
                        << "\nSubsystem sftp internal-sftp " << (startFolder.empty() ? "" : "-d " + startFolder + " ")
                        << options.sftpOptions << "\nMaxStartups 100\nLogLevel ERROR\n";
  const std::string log = (dir_.path() / "sshd.log").string();
  // With the processes of its connections, ended as one.
  if (!process_.Start({{kSshd, "-D", "-e", "-f", config, "-E", log}, {}, true}, port_)) {
    throw std::runtime_error("sshd did not start: " + ReadWholeFile(log));
  }
}

OpenSshServer::~OpenSshServer() {
  // Stopped before the folder goes, so that the server is not still using it; the error_code keeps
  // a failed removal from throwing out of the destructor.
  process_.Stop();
  std::error_code ignored;
  fs::remove_all(folder_, ignored);
}

std::string OpenSshServer::Fingerprint(const std::string& kind) const {
  const std::string line = FirstLineOf("ssh-keygen -l -f " + (dir_.path() / ("host_" + kind + ".pub")).string());
  // "256 SHA256:... comment (ED25519)"
  const auto start = line.find(' ') + 1;
  // With "256 SHA256:abc me (ED25519)" start is 4 and the next space is at 14, so ten characters
  // are taken: SHA256:abc.
  return line.substr(start, line.find(' ', start) - start);
}

// kind must be one of the host keys this server was given. The brackets and port are how
// known_hosts names a host on a port other than 22.
std::string OpenSshServer::KnownHostsLine(const std::string& kind) const {
  const std::string key = TrimmedFile(dir_.path() / ("host_" + kind + ".pub"));
  // "type base64 comment": the comment stays out.
  return "[127.0.0.1]:" + std::to_string(port_) + " " + key.substr(0, key.rfind(' '));
}

}  // namespace test_support
