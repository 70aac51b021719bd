#pragma once
// An SSH host key's fingerprint as OpenSSH writes it (ssh-keygen -l): "SHA256:" and the
// base64 of the key's SHA-256 digest, without padding.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ftp_client::parse {

using Sha256Digest = std::array<std::uint8_t, 32>;

std::string FingerprintOfDigest(const Sha256Digest& digest);

// Standard base64, padded with "=" (as known_hosts files write keys).
std::string Base64Encoded(std::string_view bytes);
// The bytes of standard base64, padded or not; nothing for any other text.
std::optional<std::string> Base64Decoded(std::string_view text);
// The bytes of the longest piece of base64 that begins `text` (what comes after is ignored).
std::string Base64DecodedPrefix(std::string_view text);

// Whether a text is such a fingerprint (its padding, "=", may be written or not).
bool IsHostKeyFingerprint(std::string_view text);

// Whether a fingerprint given by people names the digest: the same text, padding aside.
bool FingerprintNamesDigest(std::string_view fingerprint, const Sha256Digest& digest);

}  // namespace ftp_client::parse
