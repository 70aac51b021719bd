/*
 * Holds the one table of accepted host key kinds, builds the algorithm preference list from it,
 * and answers questions about a host from known_hosts text. KnownHosts leaves the matching to its
 * parsed file, lending it HmacSha1Of for hashed names. The kind pointers handed out point into the
 * static table, so callers never free them.
 */
#include "ftp_client/sftp/host_keys.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <algorithm>


namespace ftp_client::sftp {

namespace {

std::string HmacSha1Of(std::string_view key, std::string_view message) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (HMAC(EVP_sha1(), key.data(), static_cast<int>(key.size()), reinterpret_cast<const unsigned char*>(message.data()),
           message.size(), digest, &length) == nullptr) {
    // An empty result marks failure; it cannot equal a real SHA-1 digest, which is 20 bytes long.
    return {};
  }
  return std::string(reinterpret_cast<const char*>(digest), length);
}

}  // namespace

const std::vector<HostKeyKind>& AcceptedHostKeyKinds() {
  static const std::vector<HostKeyKind> kinds = {
      {LIBSSH2_HOSTKEY_TYPE_ED25519, "ssh-ed25519", "ED25519", "ssh-ed25519"},
      {LIBSSH2_HOSTKEY_TYPE_ECDSA_256, "ecdsa-sha2-nistp256", "ECDSA", "ecdsa-sha2-nistp256"},
      {LIBSSH2_HOSTKEY_TYPE_ECDSA_384, "ecdsa-sha2-nistp384", "ECDSA", "ecdsa-sha2-nistp384"},
      {LIBSSH2_HOSTKEY_TYPE_ECDSA_521, "ecdsa-sha2-nistp521", "ECDSA", "ecdsa-sha2-nistp521"},
      {LIBSSH2_HOSTKEY_TYPE_RSA, "ssh-rsa", "RSA", "rsa-sha2-512,rsa-sha2-256"},
  };
  return kinds;
}

const HostKeyKind* HostKeyKindOf(int hostKeyType) {
  for (const HostKeyKind& kind : AcceptedHostKeyKinds()) {
    if (kind.hostKeyType == hostKeyType) return &kind;
  }
  return nullptr;
}

std::string HostKeyAlgorithms(const std::vector<const HostKeyKind*>& kinds) {
  std::string list;
  // ED25519 and RSA together give "ssh-ed25519,rsa-sha2-512,rsa-sha2-256": the RSA entry brings
  // its own comma.
  for (const HostKeyKind* kind : kinds) list += (list.empty() ? "" : ",") + std::string(kind->signatures);
  return list;
}

KnownHosts::KnownHosts(std::string_view text) : file_(text) {}

KnownHosts::Verdict KnownHosts::Check(const std::string& host, int port, std::string_view key) const {
  switch (file_.Check(parse::KnownHostsName(host, port), key, HmacSha1Of)) {
    case parse::KnownHostsFile::Verdict::Match: return Verdict::Match;
    case parse::KnownHostsFile::Verdict::Changed: return Verdict::Changed;
    case parse::KnownHostsFile::Verdict::Revoked: return Verdict::Revoked;
    case parse::KnownHostsFile::Verdict::Unknown: break;
  }
  return Verdict::Unknown;
}

std::vector<const HostKeyKind*> KnownHosts::KindsFor(const std::string& host, int port) const {
  const std::vector<std::string> listed = file_.KeyTypesFor(parse::KnownHostsName(host, port), HmacSha1Of);
  std::vector<const HostKeyKind*> kinds;
  // Walking the accepted table, not the listed types, sets the order, drops types that are not
  // accepted and yields each kind once.
  for (const HostKeyKind& kind : AcceptedHostKeyKinds()) {
    if (std::find(listed.begin(), listed.end(), kind.algorithm) != listed.end()) kinds.push_back(&kind);
  }
  return kinds;
}

}  // namespace ftp_client::sftp
