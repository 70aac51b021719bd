#pragma once
// The host key kinds an SFTP connection accepts, in the order it asks servers for them
// (OpenSSH's own order: ED25519 first), and a known_hosts file read from its text.
#include <libssh2.h>

#include <string>
#include <string_view>
#include <vector>

namespace ftp_client::sftp {

struct HostKeyKind {
  int hostKeyType;     // LIBSSH2_HOSTKEY_TYPE_*
  int knownHostsType;  // LIBSSH2_KNOWNHOST_KEY_*
  const char* algorithm;
  const char* label;  // as ssh-keygen -l names it
};

// ED25519, ECDSA (256, 384, 521 bits), RSA; DSA is never accepted.
const std::vector<HostKeyKind>& AcceptedHostKeyKinds();
// Null for a kind not accepted.
const HostKeyKind* HostKeyKindOf(int hostKeyType);
// The algorithms of `kinds`, as a preference list for the library.
std::string HostKeyAlgorithms(const std::vector<const HostKeyKind*>& kinds);

class KnownHosts {
 public:
  // Lines the library cannot read (key kinds it does not know, certificate authorities) are
  // passed over: they can never make a key trusted. Revoked keys are kept apart.
  KnownHosts(LIBSSH2_SESSION* session, std::string_view text);
  ~KnownHosts();
  KnownHosts(const KnownHosts&) = delete;
  KnownHosts& operator=(const KnownHosts&) = delete;

  enum class Verdict { Match, Unknown, Changed, Revoked };
  Verdict Check(const std::string& host, int port, std::string_view key, const HostKeyKind& kind) const;
  // The accepted kinds the file has a key of for the host, in the order of AcceptedHostKeyKinds.
  std::vector<const HostKeyKind*> KindsFor(const std::string& host, int port) const;

 private:
  int CheckOne(const std::string& host, int port, std::string_view base64Key, int knownHostsType) const;

  LIBSSH2_KNOWNHOSTS* hosts_;
  std::vector<std::string> revoked_;  // base64 keys of "@revoked" lines
};

}  // namespace ftp_client::sftp
