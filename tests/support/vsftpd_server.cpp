/*
 * Builds a scratch folder tree, writes one configuration file for vsftpd and one for OpenSSL, and
 * starts the server on them. The order matters: the folders, the port and both files must exist
 * before the process starts. A failed step throws from the constructor, and the members already
 * built clean up after themselves. Callers ask Available first, since the setup changes file
 * ownership and creates a folder under /var/run.
 */
#include "support/vsftpd_server.h"

#include <pwd.h>
#include <unistd.h>

#include <fstream>
#include <stdexcept>

#include "support/loopback_ports.h"

namespace test_support {

namespace {

constexpr const char* kVsftpd = "/usr/sbin/vsftpd";
// A system user whose home exists: vsftpd serves anonymous logins as it.
constexpr const char* kAnonymousUser = "daemon";

}  // namespace

bool VsftpdTlsServer::Available() {
  return geteuid() == 0 && access(kVsftpd, X_OK) == 0 && getpwnam(kAnonymousUser) != nullptr;
}

VsftpdTlsServer::VsftpdTlsServer(const TestAuthority::Issued& certificate, bool implicit) {
  namespace fs = std::filesystem;
  const fs::path root = folder_.path() / "root";
  fs::create_directories(root / "pub");
  fs::create_directories("/var/run/vsftpd/empty");
  // Others need read and search rights here, or the anonymous user could not reach pub. Only pub
  // is handed to that user, because vsftpd refuses a chroot root that its user may write to.
  fs::permissions(folder_.path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                      fs::perms::others_read | fs::perms::others_exec);
  const passwd* user = getpwnam(kAnonymousUser);
  if (user == nullptr || chown((root / "pub").c_str(), user->pw_uid, user->pw_gid) != 0) {
    throw std::runtime_error("cannot prepare vsftpd's folder");
  }
  port_ = FreeLoopbackPort();
  const std::string config = (folder_.path() / "vsftpd.conf").string();
  // The stream is a temporary, so the file is flushed and closed at the end of this statement,
  // before vsftpd reads it. background=NO keeps the server in the process that was started.
  std::ofstream(config) << "listen=YES\nlisten_address=127.0.0.1\nlisten_port=" << port_
                        << "\nbackground=NO\nanonymous_enable=YES\nno_anon_password=YES\nftp_username="
                        << kAnonymousUser << "\nanon_root=" << root.string()
                        << "\nanon_upload_enable=YES\nanon_other_write_enable=YES\nwrite_enable=YES\n"
                           "local_enable=NO\nseccomp_sandbox=NO\nisolate=NO\nisolate_network=NO\nxferlog_enable=NO\n"
                           "pasv_enable=YES\nsecure_chroot_dir=/var/run/vsftpd/empty\nssl_enable=YES\n"
                           "allow_anon_ssl=YES\nforce_anon_logins_ssl=YES\nforce_anon_data_ssl=YES\n"
                           "require_ssl_reuse=YES\nssl_ciphers=HIGH\nrsa_cert_file="
                        << certificate.certificate << "\nrsa_private_key_file=" << certificate.key << "\n"
                        << (implicit ? "implicit_ssl=YES\n" : "");
  const std::string openssl = (folder_.path() / "openssl.cnf").string();
  std::ofstream(openssl) << "openssl_conf = default_conf\n[default_conf]\nssl_conf = ssl_sect\n[ssl_sect]\n"
                            "system_default = system_default_sect\n[system_default_sect]\nMaxProtocol = TLSv1.2\n";
  // OPENSSL_CONF is passed with this process's settings, so the protocol cap is not written to the
  // system's own OpenSSL configuration.
  if (!process_.Start({{kVsftpd, config}, {{"OPENSSL_CONF", openssl}}, false}, port_)) {
    throw std::runtime_error("vsftpd did not start");
  }
}

}  // namespace test_support
