/*
 * Converts between bytes and base64 and builds on that the "SHA256:" text of a digest.
 * FingerprintOfDigest writes it without padding, and the checks strip one "=" from the text they
 * are given, so both spellings match.
 */
#include "ftp_client/parse/host_key_fingerprint.h"

namespace ftp_client::parse {

namespace {

constexpr std::string_view kPrefix = "SHA256:";
// A character's position is its six-bit value, which serves both directions.
constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
// 32 bytes make 43 characters of base64 without padding (and one "=" with it).
constexpr std::size_t kDigits = 43;

std::string_view WithoutPadding(std::string_view text) {
  if (!text.empty() && text.back() == '=') text.remove_suffix(1);
  return text;
}

}  // namespace

std::string Base64Encoded(std::string_view bytes) {
  std::string text;
  std::uint32_t bits = 0;
  int held = 0;
  for (const char c : bytes) {
    // Bits already written are pushed upwards and masked away when digits are taken.
    bits = (bits << 8) | static_cast<std::uint8_t>(c);
    held += 8;
    while (held >= 6) {
      held -= 6;
      text += kAlphabet[(bits >> held) & 0x3F];
    }
  }
  // Leftover bits are filled up with zeros: the byte 0x41 gives "QQ", then "==".
  if (held > 0) text += kAlphabet[(bits << (6 - held)) & 0x3F];
  text.append((4 - text.size() % 4) % 4, '=');
  return text;
}

std::optional<std::string> Base64Decoded(std::string_view text) {
  const std::string_view digits = text.substr(0, text.find_first_not_of(kAlphabet));
  const std::string_view padding = text.substr(digits.size());
  // One digit over carries six bits, too few for a byte.
  if (digits.size() % 4 == 1 || padding.find_first_not_of('=') != std::string_view::npos) return std::nullopt;
  // Padding may be missing but not wrong: "QQ" and "QQ==" pass, "QQ=" does not.
  if (!padding.empty() && padding.size() != (4 - digits.size() % 4) % 4) return std::nullopt;
  return Base64DecodedPrefix(digits);
}

std::string Base64DecodedPrefix(std::string_view text) {
  std::string bytes;
  std::uint32_t bits = 0;
  int held = 0;
  for (const char c : text) {
    const std::size_t value = kAlphabet.find(c);
    // Stops at the first foreign character and keeps the bytes decoded so far.
    if (value == std::string_view::npos) break;
    bits = (bits << 6) | static_cast<std::uint32_t>(value);
    held += 6;
    if (held >= 8) {
      held -= 8;
      bytes += static_cast<char>((bits >> held) & 0xFF);
    }
  }
  return bytes;
}

std::string FingerprintOfDigest(const Sha256Digest& digest) {
  const std::string digits =
      Base64Encoded(std::string_view(reinterpret_cast<const char*>(digest.data()), digest.size()));
  return std::string(kPrefix) + std::string(WithoutPadding(digits));
}

bool IsHostKeyFingerprint(std::string_view text) {
  if (text.substr(0, kPrefix.size()) != kPrefix) return false;
  const std::string_view digits = WithoutPadding(text.substr(kPrefix.size()));
  return digits.size() == kDigits && digits.find_first_not_of(kAlphabet) == std::string_view::npos;
}

bool FingerprintNamesDigest(std::string_view fingerprint, const Sha256Digest& digest) {
  return IsHostKeyFingerprint(fingerprint) && WithoutPadding(fingerprint) == FingerprintOfDigest(digest);
}

}  // namespace ftp_client::parse
