/*
 * Runs proftpd from the user's cache folder, with one virtual user whose files lie under Root().
 * The constructor prepares the folder and its owner, writes the password file and then the
 * configuration that names it, and starts the server last.
 */
#include "support/proftpd_server.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <stdexcept>

#include "support/loopback_ports.h"

namespace test_support {

namespace {

// Where scripts/install-deps.sh unpacks Debian's proftpd (it conflicts with vsftpd's package).
std::string ProftpdPath() {
  // An empty XDG_CACHE_HOME counts as unset: with HOME=/home/t the base is then /home/t/.cache.
  const char* cache = std::getenv("XDG_CACHE_HOME");
  const char* home = std::getenv("HOME");
  const std::string base = cache && *cache ? cache : std::string(home ? home : "") + "/.cache";
  return base + "/zanth-proftpd/current/usr/sbin/proftpd";
}
// The system user whose ids the virtual user "user" takes (proftpd refuses root's).
constexpr const char* kServingUser = "daemon";
// "secret", as crypt(3) keeps it (MD5, a fixed salt).
constexpr const char* kPasswordHash = "$1$zanthtst$Ar02SYrQKrc1v2uJZv1lw/";

}  // namespace

bool ProftpdServer::Available() {
  return geteuid() == 0 && access(ProftpdPath().c_str(), X_OK) == 0 && getpwnam(kServingUser) != nullptr;
}

ProftpdServer::ProftpdServer() {
  namespace fs = std::filesystem;
  const passwd* user = getpwnam(kServingUser);
  fs::create_directories(Root());
  fs::permissions(folder_.path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                      fs::perms::others_read | fs::perms::others_exec);
  // The virtual user takes these ids, so the folder must belong to them for uploads to work. The
  // null check comes first, as the ids are read through the pointer.
  if (user == nullptr || chown(Root().c_str(), user->pw_uid, user->pw_gid) != 0) {
    throw std::runtime_error("cannot prepare proftpd's folder");
  }
  const fs::path users = folder_.path() / "passwd";
  // The seven fields of a passwd line, the fifth left empty; the sixth, the home, is what
  // DefaultRoot ~ shuts the login into.
  std::ofstream(users) << "user:" << kPasswordHash << ":" << user->pw_uid << ":" << user->pw_gid << "::"
                       << Root().string() << ":/bin/sh\n";
  fs::permissions(users, fs::perms::owner_read | fs::perms::owner_write);
  port_ = FreeLoopbackPort();
  const std::string config = (folder_.path() / "proftpd.conf").string();
  const std::string own = folder_.path().string();
  // The pid, scoreboard and log files lie in the object's own folder, so two servers do not share
  // them. AllowOverwrite off makes the server refuse an upload onto an existing file.
  std::ofstream(config) << "ServerType standalone\nPort " << port_
                        << "\nDefaultAddress 127.0.0.1\nSocketBindTight on\nUseIPv6 off\nUser " << kServingUser
                        << "\nGroup " << kServingUser << "\nPidFile " << own << "/proftpd.pid\nScoreboardFile " << own
                        << "/scoreboard\nSystemLog " << own
                        << "/system.log\nTransferLog none\nWtmpLog off\nDelayEngine off\nUseReverseDNS off\n"
                           "RequireValidShell off\nAuthOrder mod_auth_file.c\nAuthUserFile "
                        << users.string() << "\nDefaultRoot ~\nAllowOverwrite off\n";
  if (!process_.Start({{ProftpdPath(), "-n", "-q", "-c", config}, {}, false}, port_)) {
    throw std::runtime_error("proftpd did not start");
  }
}

}  // namespace test_support
