#include "ftp_client/sftp/host_keys.h"

#include <algorithm>

#include "ftp_client/parse/host_key_fingerprint.h"

namespace ftp_client::sftp {

namespace {

constexpr std::string_view kRevokedMarker = "@revoked";

// The fields of a line, split at blanks.
std::vector<std::string_view> Fields(std::string_view line) {
  std::vector<std::string_view> fields;
  std::size_t at = 0;
  while ((at = line.find_first_not_of(" \t", at)) != std::string_view::npos) {
    const std::size_t end = std::min(line.find_first_of(" \t", at), line.size());
    fields.push_back(line.substr(at, end - at));
    at = end;
  }
  return fields;
}

}  // namespace

const std::vector<HostKeyKind>& AcceptedHostKeyKinds() {
  static const std::vector<HostKeyKind> kinds = {
      {LIBSSH2_HOSTKEY_TYPE_ED25519, LIBSSH2_KNOWNHOST_KEY_ED25519, "ssh-ed25519", "ED25519"},
      {LIBSSH2_HOSTKEY_TYPE_ECDSA_256, LIBSSH2_KNOWNHOST_KEY_ECDSA_256, "ecdsa-sha2-nistp256", "ECDSA"},
      {LIBSSH2_HOSTKEY_TYPE_ECDSA_384, LIBSSH2_KNOWNHOST_KEY_ECDSA_384, "ecdsa-sha2-nistp384", "ECDSA"},
      {LIBSSH2_HOSTKEY_TYPE_ECDSA_521, LIBSSH2_KNOWNHOST_KEY_ECDSA_521, "ecdsa-sha2-nistp521", "ECDSA"},
      {LIBSSH2_HOSTKEY_TYPE_RSA, LIBSSH2_KNOWNHOST_KEY_SSHRSA, "ssh-rsa", "RSA"},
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
  for (const HostKeyKind* kind : kinds) list += (list.empty() ? "" : ",") + std::string(kind->algorithm);
  return list;
}

KnownHosts::KnownHosts(LIBSSH2_SESSION* session, std::string_view text) : hosts_(libssh2_knownhost_init(session)) {
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t end = std::min(text.find('\n', at), text.size());
    std::string_view line = text.substr(at, end - at);
    at = end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    const std::vector<std::string_view> fields = Fields(line);
    if (fields.size() >= 4 && fields[0] == kRevokedMarker) {
      revoked_.emplace_back(fields[3]);
      continue;
    }
    if (hosts_ != nullptr && !fields.empty() && fields[0].front() != '@') {
      // The library reads past the length it is given, up to a terminating zero.
      const std::string terminated(line);
      libssh2_knownhost_readline(hosts_, terminated.c_str(), terminated.size(), LIBSSH2_KNOWNHOST_FILE_OPENSSH);
    }
  }
}

KnownHosts::~KnownHosts() {
  if (hosts_ != nullptr) libssh2_knownhost_free(hosts_);
}

int KnownHosts::CheckOne(const std::string& host, int port, std::string_view base64Key, int knownHostsType) const {
  if (hosts_ == nullptr) return LIBSSH2_KNOWNHOST_CHECK_FAILURE;
  const std::string key(base64Key);  // the library wants it terminated
  return libssh2_knownhost_checkp(hosts_, host.c_str(), port, key.c_str(), key.size(),
                                  LIBSSH2_KNOWNHOST_TYPE_PLAIN | LIBSSH2_KNOWNHOST_KEYENC_BASE64 | knownHostsType,
                                  nullptr);
}

KnownHosts::Verdict KnownHosts::Check(const std::string& host, int port, std::string_view key,
                                      const HostKeyKind& kind) const {
  const std::string base64 = parse::Base64Encoded(key);
  if (std::find(revoked_.begin(), revoked_.end(), base64) != revoked_.end()) return Verdict::Revoked;
  switch (CheckOne(host, port, base64, kind.knownHostsType)) {
    case LIBSSH2_KNOWNHOST_CHECK_MATCH: return Verdict::Match;
    case LIBSSH2_KNOWNHOST_CHECK_MISMATCH: return Verdict::Changed;
    default: return Verdict::Unknown;
  }
}

std::vector<const HostKeyKind*> KnownHosts::KindsFor(const std::string& host, int port) const {
  // A key that no real one can equal: a kind the file lists for the host then differs.
  constexpr std::string_view kNoKey = "AA==";
  std::vector<const HostKeyKind*> kinds;
  for (const HostKeyKind& kind : AcceptedHostKeyKinds()) {
    if (CheckOne(host, port, kNoKey, kind.knownHostsType) == LIBSSH2_KNOWNHOST_CHECK_MISMATCH) kinds.push_back(&kind);
  }
  return kinds;
}

}  // namespace ftp_client::sftp
