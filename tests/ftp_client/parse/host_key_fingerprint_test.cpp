/*
 * Pins the text form of a SHA-256 host key fingerprint and the strict comparison of such a text
 * with a digest.
 */
#include "ftp_client/parse/host_key_fingerprint.h"

#include <gtest/gtest.h>

using namespace ftp_client::parse;

namespace {

Sha256Digest Counting() {
  Sha256Digest digest{};
  // The largest value is 31 * 7 + 1 = 218, so the cast to a byte loses nothing.
  for (std::size_t i = 0; i < digest.size(); ++i) digest[i] = static_cast<std::uint8_t>(i * 7 + 1);
  return digest;
}

}  // namespace

TEST(HostKeyFingerprint, WrittenAsOpenSshWritesIt) {
  // python3: base64.b64encode(bytes(i*7+1 for i in range(32))).rstrip(b'=')
  EXPECT_EQ(FingerprintOfDigest(Counting()), "SHA256:AQgPFh0kKzI5QEdOVVxjanF4f4aNlJuiqbC3vsXM09o");
  EXPECT_EQ(Base64Encoded(""), "");
  EXPECT_EQ(Base64Encoded("f"), "Zg==");
  EXPECT_EQ(Base64Encoded("fo"), "Zm8=");
  EXPECT_EQ(Base64Encoded("foo"), "Zm9v");
}

TEST(HostKeyFingerprint, OnlyTheSameDigestInTheSameFormIsAccepted) {
  const std::string right = FingerprintOfDigest(Counting());
  Sha256Digest other = Counting();
  // One flipped bit in the last byte must be enough for a mismatch.
  other[31] ^= 1;
  EXPECT_TRUE(FingerprintNamesDigest(right, Counting()));
  EXPECT_TRUE(FingerprintNamesDigest(right + "=", Counting()));  // padding written or not
  // Prefix and case count, substr(7) drops exactly "SHA256:", and surrounding blanks are not
  // trimmed.
  for (const std::string& wrong : {FingerprintOfDigest(other), std::string("sha256:") + right.substr(7),
                                  right.substr(7), "MD5:" + right.substr(7), right + "==", right.substr(0, right.size() - 1),
                                  right + " ", " " + right, std::string()}) {
    EXPECT_FALSE(FingerprintNamesDigest(wrong, Counting())) << wrong;
  }
  EXPECT_TRUE(IsHostKeyFingerprint(right));
  // 42 letters and the "!" make 43 characters, the right length for 32 bytes, so only the alphabet
  // can refuse it.
  EXPECT_FALSE(IsHostKeyFingerprint("SHA256:" + std::string(42, 'A') + "!"));
}
