/*
 * Tests the reading of an OpenSSH known_hosts file: which host fields name a server, what verdict
 * a file gives on a key, and which key kinds it lists for a name. The helpers build key blobs and
 * file lines, so a case states only hosts, type and a fill character that tells keys apart. The
 * HMAC is passed in by the caller, which lets a plain text function stand in for it here. The
 * Base64 functions that the lines rely on are tested last.
 */
#include "ftp_client/parse/known_hosts.h"

#include <gtest/gtest.h>

#include "ftp_client/parse/host_key_fingerprint.h"

using namespace ftp_client::parse;
using Verdict = KnownHostsFile::Verdict;

namespace {

// An SSH string: four length bytes, highest first, then the text. "ssh-ed25519" has 11 characters
// and so starts with 0, 0, 0, 11.
std::string WireString(std::string_view text) {
  const auto n = static_cast<std::uint32_t>(text.size());
  return std::string{static_cast<char>(n >> 24), static_cast<char>(n >> 16), static_cast<char>(n >> 8),
                     static_cast<char>(n)} + std::string(text);
}

// A key as a server sends it: its type, then bytes of its own.
std::string Key(std::string_view type, char fill) { return WireString(type) + WireString(std::string(32, fill)); }
// The type ends up in the line twice, as its own field and inside the encoded key. The case of the
// contradicting type field builds its line by hand to make the two differ.
std::string Line(std::string_view hosts, std::string_view type, char fill) {
  return std::string(hosts) + " " + std::string(type) + " " + Base64Encoded(Key(type, fill));
}

// Not HMAC-SHA1, but a function of both inputs alike: enough to show how names are found.
std::string FakeHmac(std::string_view key, std::string_view message) {
  return "mac(" + std::string(key) + "," + std::string(message) + ")";
}
// A hashed host field holds the marker |1|, the salt and the MAC of the name, both in Base64. The
// name cannot be read back, so a lookup has to compute the MAC again with the stored salt.
std::string Hashed(std::string_view salt, std::string_view name) {
  return "|1|" + Base64Encoded(salt) + "|" + Base64Encoded(FakeHmac(salt, name));
}

constexpr std::string_view kEd = "ssh-ed25519";
constexpr std::string_view kEcdsa = "ecdsa-sha2-nistp256";

}  // namespace

// Port 22 leaves the name bare; another port puts it in brackets, which also keeps the colons of
// an IPv6 address apart from the port.
TEST(KnownHosts, ServersAreLookedUpByTheNameSshUses) {
  EXPECT_EQ(KnownHostsName("example.com", 22), "example.com");
  EXPECT_EQ(KnownHostsName("127.0.0.1", 3801), "[127.0.0.1]:3801");
  EXPECT_EQ(KnownHostsName("::1", 2222), "[::1]:2222");
}

TEST(KnownHosts, HostFieldsNameAsSshNames) {
  // An exclusion wins wherever it stands in the list, so both orders of *.example.com and
  // !b.example.com refuse b.example.com. A * needs the dot after it to be present, and a ? stands
  // for exactly one character.
  const struct {
    const char* field;
    const char* name;
    bool names;
  } cases[] = {
      {"example.com", "example.com", true},
      {"EXAMPLE.com", "example.COM", true},
      {"example.com", "example.org", false},
      {"*.example.com", "ftp.example.com", true},
      {"*.example.com", "example.com", false},
      {"ftp?.example.com", "ftp1.example.com", true},
      {"ftp?.example.com", "ftp12.example.com", false},
      {"a.example.com,b.example.com", "b.example.com", true},
      {"*.example.com,!b.example.com", "b.example.com", false},
      {"!b.example.com,*.example.com", "b.example.com", false},
      {"!b.example.com", "a.example.com", false},  // only exclusions name nothing
      {"*,!*.internal", "db.internal", false},
      {"127.0.0.1", "[127.0.0.1]:3801", false},  // a plain line is for port 22 only
      {"[127.0.0.1]:3801", "[127.0.0.1]:3801", true},
      {"[127.0.0.1]:*", "[127.0.0.1]:3801", true},
      {"[127.0.0.1]:3801", "127.0.0.1", false},
      {",,example.com,", "example.com", true},
      {"", "example.com", false},
  };
  for (const auto& c : cases) EXPECT_EQ(HostFieldNames(c.field, c.name, FakeHmac), c.names) << c.field << " / " << c.name;
  EXPECT_TRUE(HostFieldNames(Hashed("salt", "[127.0.0.1]:3801"), "[127.0.0.1]:3801", FakeHmac));
  // FakeHmac tells upper from lower case, so this match shows that the name is lowercased before
  // it is hashed.
  EXPECT_TRUE(HostFieldNames(Hashed("salt", "example.com"), "Example.COM", FakeHmac));
  EXPECT_FALSE(HostFieldNames(Hashed("salt", "example.com"), "example.org", FakeHmac));
  // Malformed hashed fields match nothing: one part missing, then parts that are not Base64.
  EXPECT_FALSE(HostFieldNames("|1|c2FsdA==", "example.com", FakeHmac));
  EXPECT_FALSE(HostFieldNames("|1|!!|!!", "example.com", FakeHmac));
  // Salt and MAC are empty and the function returns an empty MAC too, so a bare comparison would
  // call them equal. The field must be refused all the same.
  EXPECT_FALSE(HostFieldNames("|1||", "", [](std::string_view, std::string_view) { return std::string(); }));
}

// A matching key wins over a different key of the same kind, whichever line comes first, and a
// revocation wins over a match. Changed needs a different key of the same kind under this name; a
// listed key of another kind leaves the verdict Unknown.
TEST(KnownHosts, DecidesAsSshDecides) {
  const std::string name = "[127.0.0.1]:3801";
  const std::string a = Key(kEd, 'a');
  // Reading leans towards refusal. A @revoked line counts even if its host field names another
  // server or if junk follows the key, whereas a trusting line with a stray "!" after its key is
  // ignored.
  const struct {
    const char* what;
    std::string file;
    Verdict verdict;
  } cases[] = {
      {"listed", Line(name, kEd, 'a'), Verdict::Match},
      {"listed after comments and blanks", "# x\n\n   \t\n" + Line(name, kEd, 'a') + " comment\r\n", Verdict::Match},
      {"another key of the kind", Line(name, kEd, 'b'), Verdict::Changed},
      {"another key, then this one", Line(name, kEd, 'b') + "\n" + Line(name, kEd, 'a'), Verdict::Match},
      {"only another kind listed", Line(name, kEcdsa, 'a'), Verdict::Unknown},
      {"not listed", Line("[127.0.0.1]:22", kEd, 'a'), Verdict::Unknown},
      {"a plain line does not cover the port", Line(name, kEd, 'b') + "\n" + Line("127.0.0.1", kEd, 'a'),
       Verdict::Changed},
      {"excluded by a negation", Line("[127.0.0.1]:*,!" + name, kEd, 'a'), Verdict::Unknown},
      {"named, and excluded by a negation", Line(name + ",![127.0.0.1]:*", kEd, 'a'), Verdict::Unknown},
      {"listed under a hashed name", Line(Hashed("s", name), kEd, 'a'), Verdict::Match},
      {"revoked", Line(name, kEd, 'a') + "\n@revoked * " + std::string(kEd) + " " + Base64Encoded(a), Verdict::Revoked},
      {"revoked under another name", Line(name, kEd, 'a') + "\n@revoked other " + std::string(kEd) + " " +
                                          Base64Encoded(a), Verdict::Revoked},
      {"revoked, bytes after the key", Line(name, kEd, 'a') + "\n@revoked * " + std::string(kEd) + " " +
                                           Base64Encoded(a + "trailing") + "trailing! comment", Verdict::Revoked},
      {"revoked, base64 cut after the key", Line(name, kEd, 'a') + "\n@revoked\t*\t" + std::string(kEd) + "\t" +
                                                Base64Encoded(a) + "@@", Verdict::Revoked},
      {"a certificate authority never trusts", "@cert-authority " + Line(name, kEd, 'a'), Verdict::Unknown},
      {"an unknown marker", "@trusted " + Line(name, kEd, 'a'), Verdict::Unknown},
      {"the type field contradicts the key", name + " " + std::string(kEcdsa) + " " + Base64Encoded(a), Verdict::Unknown},
      {"a key that is no base64", name + " " + std::string(kEd) + " " + Base64Encoded(a) + "!", Verdict::Unknown},
      {"a line without a key", name + " " + std::string(kEd), Verdict::Unknown},
  };
  for (const auto& c : cases) EXPECT_EQ(KnownHostsFile(c.file).Check(name, a, FakeHmac), c.verdict) << c.what;
  // An empty key is Unknown although the name is listed; it must not come out as Changed.
  EXPECT_EQ(KnownHostsFile(Line(name, kEd, 'a')).Check(name, "", FakeHmac), Verdict::Unknown);
}

// Kinds come in the order of their first line and without repeats: the second ecdsa line adds
// nothing. Lines for other names and @revoked lines do not count, so ssh-rsa is absent.
TEST(KnownHosts, ListsTheKindsItHoldsForAName) {
  const std::string file = Line("[h]:2", kEcdsa, 'a') + "\n" + Line("[h]:2", kEd, 'a') + "\n" +
                           Line("[h]:2", kEcdsa, 'b') + "\n" + Line("other", "ssh-rsa", 'a') + "\n@revoked [h]:2 " +
                           std::string("ssh-rsa ") + Base64Encoded(Key("ssh-rsa", 'c'));
  EXPECT_EQ(KnownHostsFile(file).KeyTypesFor("[h]:2", FakeHmac), (std::vector<std::string>{std::string(kEcdsa), std::string(kEd)}));
  EXPECT_TRUE(KnownHostsFile(file).KeyTypesFor("h", FakeHmac).empty());
}

TEST(KnownHosts, Base64IsReadStrictlyOrAsFarAsItGoes) {
  EXPECT_EQ(Base64Decoded("Zm9v"), std::optional<std::string>("foo"));
  EXPECT_EQ(Base64Decoded("Zm8="), std::optional<std::string>("fo"));
  EXPECT_EQ(Base64Decoded("Zm8"), std::optional<std::string>("fo"));
  EXPECT_EQ(Base64Decoded("Zg=="), std::optional<std::string>("f"));
  EXPECT_EQ(Base64Decoded(""), std::optional<std::string>(""));
  // One character alone holds only six bits and cannot make a byte. Padding may be left out
  // entirely, as in "Zm8" above, but if written it must be complete and come last.
  for (const char* wrong : {"Z", "Zg=", "Zg===", "Zm9v====", "Zm=9", "Zm9v!", " Zm9v"}) {
    EXPECT_EQ(Base64Decoded(wrong), std::nullopt) << wrong;
  }
  // The prefix form stops at the first foreign character, so the valid group after the "!" is not
  // read.
  EXPECT_EQ(Base64DecodedPrefix("Zm9v!Zm9v"), "foo");
  EXPECT_EQ(KeyTypeOfBlob(Key(kEd, 'x')), kEd);
  // The length says 9 but only 5 bytes follow. The answer is an empty type, not a read past the
  // end.
  EXPECT_EQ(KeyTypeOfBlob(std::string("\0\0\0\x09short", 9)), "");
}
