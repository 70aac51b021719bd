#pragma once
// The host key kinds an SFTP connection accepts, in the order it asks servers for them
// (OpenSSH's own order: ED25519 first), and a known_hosts file read from its text.
#include <libssh2.h>

#include "ftp_client/parse/known_hosts.h"

#include <string>
#include <string_view>
#include <vector>

namespace ftp_client::sftp {

struct HostKeyKind {
  int hostKeyType;     // LIBSSH2_HOSTKEY_TYPE_*
  const char* algorithm;  // as keys declare it
  const char* label;  // as ssh-keygen -l names it
  const char* signatures;  // the host key algorithms asked for with it (for RSA, only over SHA-2)
};

// ED25519, ECDSA (256, 384, 521 bits), RSA (signed over SHA-2, never SHA-1); DSA is never accepted.
const std::vector<HostKeyKind>& AcceptedHostKeyKinds();
// Null for a kind not accepted.
const HostKeyKind* HostKeyKindOf(int hostKeyType);
// The signature algorithms of `kinds`, as a preference list for the library.
std::string HostKeyAlgorithms(const std::vector<const HostKeyKind*>& kinds);

// A known_hosts file, decided as ssh decides (ftp_client/parse/known_hosts.h), hashed names
// checked with the crypto library's HMAC.
class KnownHosts {
 public:
  explicit KnownHosts(std::string_view text);

  enum class Verdict { Match, Unknown, Changed, Revoked };
  Verdict Check(const std::string& host, int port, std::string_view key) const;
  // The accepted kinds the file has a key of for the host, in the order of AcceptedHostKeyKinds.
  std::vector<const HostKeyKind*> KindsFor(const std::string& host, int port) const;

 private:
  parse::KnownHostsFile file_;
};

}  // namespace ftp_client::sftp
