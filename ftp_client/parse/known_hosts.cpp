/*
 * Parses known_hosts text once, in the constructor, into a list of entries that later lookups walk
 * in file order. Read drops the lines it cannot use and keeps the host field as text, so patterns
 * and hashed names are worked out only when a name is looked up. Check and KeyTypesFor both go
 * through HostFieldNames, which tells the two forms apart by their prefix. The name they are given
 * must have the form KnownHostsName builds, because the port is part of the text compared.
 */
#include "ftp_client/parse/known_hosts.h"

#include <algorithm>
#include <cstdint>
#include <optional>

#include "ftp_client/parse/host_key_fingerprint.h"
#include "ftp_client/parse/name_pattern.h"

namespace ftp_client::parse {

namespace {

constexpr int kSshPort = 22;
constexpr std::string_view kRevokedMarker = "@revoked";
constexpr std::string_view kHashedPrefix = "|1|";
constexpr std::string_view kBlanks = " \t";

// The fields of a line, split at blanks.
std::vector<std::string_view> Fields(std::string_view line) {
  std::vector<std::string_view> fields;
  std::size_t at = 0;
  while ((at = line.find_first_not_of(kBlanks, at)) != std::string_view::npos) {
    const std::size_t end = std::min(line.find_first_of(kBlanks, at), line.size());
    fields.push_back(line.substr(at, end - at));
    at = end;
  }
  return fields;
}

std::string Lowered(std::string_view text) {
  std::string lowered(text);
  std::transform(lowered.begin(), lowered.end(), lowered.begin(),
                 [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
  return lowered;
}

// "|1|salt|hash", both in base64: the name whose HMAC under the salt is the hash.
bool HashedFieldNames(std::string_view field, std::string_view name, const HmacSha1& hmac) {
  // The field must already begin with the prefix, as HostFieldNames checks; substr throws on a
  // shorter one.
  const std::string_view rest = field.substr(kHashedPrefix.size());
  const std::size_t bar = rest.find('|');
  if (bar == std::string_view::npos) return false;
  const std::optional<std::string> salt = Base64Decoded(rest.substr(0, bar));
  const std::optional<std::string> hash = Base64Decoded(rest.substr(bar + 1));
  // A part that does not decode, or an empty hash, names nothing. The name is lowered before
  // hashing, since hashes cannot be compared without regard to case.
  return salt && hash && !hash->empty() && hmac(*salt, Lowered(name)) == *hash;
}

bool PatternListNames(std::string_view field, std::string_view name) {
  const std::string lowered = Lowered(name);
  bool named = false;
  std::size_t at = 0;
  // After the last pattern `at` is size + 1, which ends the loop. After a trailing comma it equals
  // size, and the empty pattern is skipped below.
  while (at <= field.size()) {
    const std::size_t end = std::min(field.find(',', at), field.size());
    std::string_view pattern = field.substr(at, end - at);
    at = end + 1;
    const bool negated = !pattern.empty() && pattern.front() == '!';
    if (negated) pattern.remove_prefix(1);
    if (pattern.empty() || !NamePattern(Lowered(pattern)).Matches(lowered)) continue;
    // An exclusion wins wherever it stands: for "*.lan,!a.lan" the name "a.lan" is refused
    // although the first pattern has already set `named`.
    if (negated) return false;
    named = true;
  }
  return named;
}

// A string of SSH's wire format at the start of `blob`: a 32-bit length, then the bytes.
std::string_view LeadingString(std::string_view blob) {
  if (blob.size() < 4) return {};
  std::uint32_t length = 0;
  for (int i = 0; i < 4; ++i) length = (length << 8) | static_cast<std::uint8_t>(blob[static_cast<std::size_t>(i)]);
  // The length is compared with what is left, since adding 4 to a 32-bit length could wrap; the
  // size check above keeps the subtraction from going below zero.
  if (length > blob.size() - 4) return {};
  return blob.substr(4, length);
}

}  // namespace

std::string KnownHostsName(std::string_view host, int port) {
  if (port == kSshPort) return std::string(host);
  return "[" + std::string(host) + "]:" + std::to_string(port);
}

bool HostFieldNames(std::string_view field, std::string_view name, const HmacSha1& hmac) {
  if (field.substr(0, kHashedPrefix.size()) == kHashedPrefix) return HashedFieldNames(field, name, hmac);
  return PatternListNames(field, name);
}

std::string KeyTypeOfBlob(std::string_view blob) { return std::string(LeadingString(blob)); }

KnownHostsFile::KnownHostsFile(std::string_view text) {
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t end = std::min(text.find('\n', at), text.size());
    Read(text.substr(at, end - at));
    at = end + 1;
  }
}

void KnownHostsFile::Read(std::string_view line) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  std::vector<std::string_view> fields = Fields(line);
  if (fields.empty() || fields.front().front() == '#') return;
  Entry entry;
  if (fields.front().front() == '@') {
    // Certificate authorities and markers ssh does not know never make a key trusted.
    if (fields.front() != kRevokedMarker) return;
    entry.revoked = true;
    fields.erase(fields.begin());
  }
  // Counted once the marker is gone, so a marked line needs four fields; a comment after the key
  // is ignored.
  if (fields.size() < 3) return;
  entry.hosts = fields[0];
  if (entry.revoked) {
    // Whatever follows the key in its field, the key it begins with is revoked.
    entry.keyBlob = Base64DecodedPrefix(fields[2]);
  } else {
    const std::optional<std::string> blob = Base64Decoded(fields[2]);
    if (!blob) return;
    entry.keyBlob = *blob;
  }
  entry.keyType = KeyTypeOfBlob(entry.keyBlob);
  // A line whose type field contradicts its key is one ssh cannot read.
  if (entry.keyType.empty() || (!entry.revoked && entry.keyType != fields[1])) return;
  entries_.push_back(std::move(entry));
}

KnownHostsFile::Verdict KnownHostsFile::Check(std::string_view name, std::string_view keyBlob,
                                              const HmacSha1& hmac) const {
  const std::string keyType = KeyTypeOfBlob(keyBlob);
  // Without this return an empty key would equal the empty start of any revoked entry and be
  // reported as Revoked.
  if (keyType.empty()) return Verdict::Unknown;
  // Revoked lines get a pass of their own, so one placed after a line that trusts the key still
  // wins. Only the beginning is compared, as a revoked blob may hold more bytes than the key.
  for (const Entry& entry : entries_) {
    if (entry.revoked && entry.keyBlob.substr(0, keyBlob.size()) == keyBlob) return Verdict::Revoked;
  }
  bool sameType = false;
  for (const Entry& entry : entries_) {
    if (entry.revoked || entry.keyType != keyType || !HostFieldNames(entry.hosts, name, hmac)) continue;
    if (entry.keyBlob == keyBlob) return Verdict::Match;
    sameType = true;
  }
  return sameType ? Verdict::Changed : Verdict::Unknown;
}

std::vector<std::string> KnownHostsFile::KeyTypesFor(std::string_view name, const HmacSha1& hmac) const {
  std::vector<std::string> types;
  for (const Entry& entry : entries_) {
    // Testing for a type already listed comes first and spares matching the host field, which may
    // cost an HMAC.
    if (entry.revoked || std::find(types.begin(), types.end(), entry.keyType) != types.end()) continue;
    if (HostFieldNames(entry.hosts, name, hmac)) types.push_back(entry.keyType);
  }
  return types;
}

}  // namespace ftp_client::parse
