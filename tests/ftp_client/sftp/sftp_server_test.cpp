// cFTP over the SFTP backend against OpenSSH's sshd: what it does to the server's files, and
// every way the server's key, the login or the server itself can go wrong.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <thread>
#include <vector>

#include "diagnostics/module_state.h"
#include "ftp_client/cftp.h"
#include "ftp_client/layer/internet_error_codes.h"
#include "ftp_client/sftp/sftp_backend.h"
#include "support/diagnostics_fixture.h"
#include "support/openssh_server.h"
#include "support/test_files.h"

using namespace ftp_client;
using namespace ftp_client::layer;
using namespace Lib_Tools_Data_Upload;
using test_support::MaskTimes;
using test_support::OpenSshServer;
using test_support::PatternBytes;
using test_support::ReadWholeFile;
using test_support::WriteWholeFile;
namespace fs = std::filesystem;

// A login case: the key file given ([I=..], none: by password), the password (or the key's
// passphrase), and the code it must fail with (0: it logs in).
struct LoginCase {
  const char* name;
  std::string identity;
  std::string password;
  std::uint32_t code;
};

class SftpServerTest : public test_support::DiagnosticsTest {
 protected:
  void SetUp() override {
    if (!OpenSshServer::Available()) GTEST_SKIP() << "needs root, sshd and the test user (scripts/sftp-test-user.sh)";
    DiagnosticsTest::SetUp();
    NoZoneMax = 8;
    server = std::make_unique<OpenSshServer>();
  }
  void TearDown() override {
    ftp.CloseConnection();
    DiagnosticsTest::TearDown();
  }
  bool Connect(const SshSettings& settings, const std::string& password = OpenSshServer::Password()) {
    ftp.SetSecurity(settings);
    return ftp.OpenConnection(2, server->Address(), server->Keys().user, password);
  }
  // Logs in with the server's pinned key as the case says: it logs in, or fails with its code;
  // either way the trace shows no secret.
  void ExpectLogin(const LoginCase& c) {
    ListeLog.Clear();
    const bool connected = Connect({server->Fingerprint("ed25519"), "", c.identity}, c.password);
    EXPECT_EQ(connected, c.code == 0) << c.name << ": " << ftp.GetLastErrorMessage();
    if (c.code != 0) {
      EXPECT_EQ(ftp.GetLastErrorMessage().rfind("InternetConnect Err: " + std::to_string(c.code) + " ", 0), 0u)
          << c.name << ": " << ftp.GetLastErrorMessage();
    } else {
      // Logged in where the server said: the test's folder is there.
      EXPECT_EQ(ftp.SetFTPDirectory(2, server->FolderName()), std::optional<bool>(true)) << c.name;
    }
    for (const auto& line : Lines()) {
      for (const std::string& secret : Secrets()) EXPECT_EQ(line.find(secret), std::string::npos) << line;
    }
    ftp.CloseConnection();
  }
  // What no line may show.
  virtual std::vector<std::string> Secrets() const { return {OpenSshServer::Password(), server->Keys().passphrase}; }
  SshSettings Pinned() const { return {server->Fingerprint("ed25519"), "", ""}; }
  fs::path Remote(const std::string& name) const { return server->Folder() / name; }
  // A known_hosts file of its own for each call.
  std::string KnownHosts(const std::string& text) {
    const std::string path = (local.path() / ("known_hosts_" + std::to_string(++knownHostsFiles))).string();
    WriteWholeFile(path, text);
    return path;
  }
  // The same, its names hashed as ssh-keygen -H hashes them.
  std::string HashedKnownHosts(const std::string& text) {
    const std::string path = KnownHosts(text);
    EXPECT_EQ(std::system(("ssh-keygen -q -H -f " + path + " >/dev/null 2>&1").c_str()), 0);
    EXPECT_EQ(ReadWholeFile(path).rfind("|1|", 0), 0u);
    return path;
  }
  // A file that only its owner may read and write, as a key file must be.
  static std::string OwnerOnly(const std::string& path) {
    fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write);
    return path;
  }
  // A copy of a file that everybody may read.
  std::string OpenToOthers(const std::string& path) const {
    const std::string copy = Local("open-" + fs::path(path).filename().string(), ReadWholeFile(path));
    fs::permissions(copy, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
    return copy;
  }
  std::string Local(const std::string& name, const std::string& bytes) const {
    const std::string path = (local.path() / name).string();
    WriteWholeFile(path, bytes);
    return path;
  }

  // Declared before the client so that it is destroyed after it: members go in reverse order, and
  // the client never outlives its server.
  std::unique_ptr<OpenSshServer> server;
  cFTP ftp{sftp::MakeSftpInternetCalls()};
  test_support::TempDir local;
  int knownHostsFiles = 0;
};

// Logins by key, against an sshd run as whoever runs the tests: neither root nor the test user
// is needed.
class SftpKeyLoginTest : public SftpServerTest {
 protected:
  void SetUp() override {
    if (!OpenSshServer::AvailableToInvokingUser()) GTEST_SKIP() << "needs sshd";
    DiagnosticsTest::SetUp();
    NoZoneMax = 8;
    server = std::make_unique<OpenSshServer>(Options());
  }
  static OpenSshServer::Options Options() {
    OpenSshServer::Options options;
    options.asInvokingUser = true;
    return options;
  }
  const OpenSshServer::KeyLogin& Keys() const { return server->Keys(); }
  std::vector<std::string> Secrets() const override { return {Keys().passphrase}; }
};

TEST_F(SftpServerTest, UploadsListsSizesAndDownloadsWithinTheFolder) {
  ASSERT_TRUE(Connect(Pinned())) << ftp.GetLastErrorMessage();
  EXPECT_EQ(MaskTimes(Lines()).back().rfind("T :2:=:=:FTP: SSH: ", 0), 0u);
  EXPECT_NE(Lines().back().find(server->Fingerprint("ed25519")), std::string::npos) << Lines().back();
  ASSERT_EQ(ftp.SetFTPDirectory(2, server->FolderName()), std::optional<bool>(true));
  EXPECT_EQ(ftp.GetFTPDirectory(), server->Folder().string());
  // An empty file, a small one, the two sides of a 24 KiB step (24576 and 24577) and one of many
  // steps. Each replaces the one before under the same name, so 300000 has to stay last: the size,
  // listing and download checks below expect it.
  for (const std::size_t size : {0u, 1000u, 24576u, 24577u, 300000u}) {
    std::string path = Local("export.csv", PatternBytes(size));
    std::string remote = "export.csv";
    // Starts at -1 so that the empty file's size of 0 must have been written by the upload and
    // cannot be a leftover.
    std::int32_t fileSize = -1;
    ASSERT_TRUE(ftp.FTPUploadFile(2, path, remote, fileSize)) << size << " " << ftp.GetLastErrorMessage();
    EXPECT_EQ(fileSize, static_cast<std::int32_t>(size));
    // Compared inside EXPECT_TRUE, because EXPECT_EQ would print both files in full on a failure.
    EXPECT_TRUE(ReadWholeFile(Remote("export.csv")) == PatternBytes(size)) << size;
  }
  EXPECT_EQ(ftp.GetFTPFileSize(2, "export.csv"), 300000);
  EXPECT_EQ(ftp.RemoteFileSize("export.csv"), std::optional<std::int64_t>(300000));
  EXPECT_EQ(ftp.RemoteFileSize("."), std::nullopt);  // a folder has no size
  ASSERT_TRUE(ftp.SimpleFTPPutFile(2, Local("big.bin", PatternBytes(3 << 20)), "big.bin"));
  EXPECT_TRUE(ReadWholeFile(Remote("big.bin")) == PatternBytes(3 << 20));
  ASSERT_TRUE(ftp.CreateFTPDirectory(2, "sub"));
  const auto listing = ftp.GetDirectoryListing("*");
  ASSERT_NE(listing, nullptr);
  std::map<std::string, std::pair<std::int32_t, bool>> entries;  // size, folder
  for (const auto& entry : *listing) entries[entry->Filename] = {entry->FileSize, entry->Directory};
  // The size of a folder depends on the file system, so it is taken from the listing itself and
  // only the folder flag is tested. If "sub" were not listed, entries["sub"] would add {0, false},
  // which still differs from the expected {0, true}. The map makes the order of the listing
  // irrelevant, while an extra entry such as "." would fail the comparison.
  const std::map<std::string, std::pair<std::int32_t, bool>> expected = {
      {"big.bin", {3 << 20, false}}, {"export.csv", {300000, false}}, {"sub", {entries["sub"].first, true}}};
  EXPECT_EQ(entries, expected);
  const auto csv = ftp.GetDirectoryListing("*.csv");
  ASSERT_NE(csv, nullptr);
  EXPECT_EQ(csv->Count(), 1);
  const std::string back = (local.path() / "back.bin").string();
  ASSERT_TRUE(ftp.SimpleFTPGetFile(2, back, "big.bin"));
  EXPECT_TRUE(ReadWholeFile(back) == PatternBytes(3 << 20));
  std::string stepwise = (local.path() / "stepwise.csv").string();
  std::string remote = "export.csv";
  ASSERT_TRUE(ftp.FTPDownloadFile(2, stepwise, remote));
  EXPECT_TRUE(ReadWholeFile(stepwise) == PatternBytes(300000));
  // The size query for a folder, which had no answer, did not raise the flag either.
  EXPECT_FALSE(FTPErrorFlag);
}

TEST_F(SftpServerTest, RenamesReplaceInOneStepAndRefusalsSaySo) {
  ASSERT_TRUE(Connect(Pinned()));
  ASSERT_EQ(ftp.SetFTPDirectory(2, server->FolderName()), std::optional<bool>(true));
  WriteWholeFile(Remote("old.csv"), "old copy");
  WriteWholeFile(Remote("new.csv.part"), "new copy");
  // OpenSSH's posix-rename: over the old copy, in one step.
  EXPECT_TRUE(ftp.RenameFTPFile(2, "new.csv.part", "old.csv")) << ftp.GetLastErrorMessage();
  EXPECT_EQ(ReadWholeFile(Remote("old.csv")), "new copy");
  EXPECT_FALSE(fs::exists(Remote("new.csv.part")));
  EXPECT_FALSE(ftp.RenameFTPFile(2, "missing.csv", "old.csv"));
  EXPECT_NE(ftp.GetLastErrorMessage().find("SFTP: No such file (status 2)"), std::string::npos)
      << ftp.GetLastErrorMessage();
  // The rename failed on its source, so the target must not have been removed to make room for it.
  EXPECT_EQ(ReadWholeFile(Remote("old.csv")), "new copy");
  ListeLog.Clear();
  EXPECT_FALSE(ftp.DeleteFTPFile(3, "missing.csv"));
  EXPECT_EQ(ftp.GetLastErrorMessage(), "SFTP: No such file (status 2)");
  EXPECT_EQ(ftp.SetFTPDirectory(2, "no such folder"), std::optional<bool>(false));
  EXPECT_EQ(ftp.SetFTPDirectory(2, "old.csv"), std::optional<bool>(false));  // a file is no folder
  EXPECT_EQ(ftp.GetFTPDirectory(), server->Folder().string());              // still where it was
  EXPECT_EQ(ftp.SetFTPDirectory(2, ".."), std::optional<bool>(true));
  EXPECT_EQ(ftp.GetFTPDirectory(), server->Folder().parent_path().string());
  // The last call succeeded, yet the flag is still up: a later success does not take back an
  // earlier failure.
  EXPECT_TRUE(FTPErrorFlag);
}

TEST_F(SftpServerTest, WithoutPosixRenameAReplaceStepsTheOldCopyAside) {
  OpenSshServer::Options options;
  // sftp-server's -P refuses the requests it lists, so the client has to do without the extension.
  options.sftpOptions = "-P posix-rename";
  // The new server is up before the assignment ends the old one, so both run for a moment. Nothing
  // is connected yet, and Pinned() below already asks the new one.
  server = std::make_unique<OpenSshServer>(options);
  ASSERT_TRUE(Connect(Pinned()));
  ASSERT_EQ(ftp.SetFTPDirectory(2, server->FolderName()), std::optional<bool>(true));
  WriteWholeFile(Remote("old.csv"), "old copy");
  WriteWholeFile(Remote("new.csv.part"), "new copy");
  // SFTP 3 never renames over a file.
  EXPECT_FALSE(ftp.RenameFTPFile(2, "new.csv.part", "old.csv"));
  EXPECT_NE(ftp.GetLastErrorMessage().find("SFTP: "), std::string::npos) << ftp.GetLastErrorMessage();
  EXPECT_EQ(ReadWholeFile(Remote("old.csv")), "old copy");
  // The last name is where the old copy can wait while the new one takes its place. Afterwards
  // old.csv holds the new bytes and neither of the two .part names is left.
  EXPECT_TRUE(ftp.ReplaceFTPFile(2, "new.csv.part", "old.csv", "old.csv.old.part"));
  EXPECT_EQ(ReadWholeFile(Remote("old.csv")), "new copy");
  EXPECT_FALSE(fs::exists(Remote("new.csv.part")));
  EXPECT_FALSE(fs::exists(Remote("old.csv.old.part")));
}

// A reader of the folder never finds the file missing while new copies replace it.
TEST_F(SftpServerTest, AReplaceLeavesNoMomentWithoutTheFile) {
  ASSERT_TRUE(Connect(Pinned()));
  ASSERT_EQ(ftp.SetFTPDirectory(2, server->FolderName()), std::optional<bool>(true));
  WriteWholeFile(Remote("data.csv"), "first copy");
  std::atomic<bool> done{false};
  std::atomic<int> looks{0}, missing{0};
  // Lists the folder over and over, as a program waiting for files would, and counts each pass in
  // which data.csv did not appear. The counters and the stop flag are atomic because both threads
  // use them.
  std::thread watcher([&] {
    while (!done) {
      bool seen = false;
      for (const auto& entry : fs::directory_iterator(server->Folder())) seen |= entry.path().filename() == "data.csv";
      missing += seen ? 0 : 1;
      ++looks;
    }
  });
  for (int round = 0; round < 20; ++round) {
    // The text differs in each round, so a replace that left the previous copy in place would be
    // noticed.
    const std::string copy = "copy " + std::to_string(round);
    ASSERT_TRUE(ftp.SimpleFTPPutFile(2, Local("data.csv", copy), "data.csv.part"));
    ASSERT_TRUE(ftp.ReplaceFTPFile(2, "data.csv.part", "data.csv", "data.csv.old.part")) << ftp.GetLastErrorMessage();
    EXPECT_EQ(ReadWholeFile(Remote("data.csv")), copy);
  }
  // Has to come before the join, which would otherwise wait forever.
  done = true;
  watcher.join();
  // No missing file means little if the watcher hardly ran, so it must have looked more often than
  // there were replaces.
  EXPECT_GT(looks.load(), 20);
  EXPECT_EQ(missing.load(), 0);
}

// Every check of the server's key that was asked for must pass, before any login is tried.
TEST_F(SftpServerTest, TheServerIsTrustedOnlyByItsKey) {
  OpenSshServer other;
  const std::string known = server->KnownHostsLine("ed25519") + "\n";
  // Another server's key under our server's name.
  std::string elsewhere = other.KnownHostsLine("ed25519");
  elsewhere = server->KnownHostsLine("ed25519").substr(0, known.find(' ')) + elsewhere.substr(elsewhere.find(' '));
  const std::string name = known.substr(0, known.find(' '));   // "[127.0.0.1]:port"
  const std::string key = known.substr(known.find(' ') + 1);  // "ssh-ed25519 AAAA...\n"
  // A listed name with a different key counts as changed, a name without any line as unknown. A
  // revocation wins over a good line for the same key. In the case of the bare address the right
  // key is listed, but without the port, so only the wrong key on the port's line counts. With an
  // ECDSA line alone the connection must settle on the server's ECDSA key. Where both a
  // fingerprint and a list are given, one right answer does not make up for a wrong one.
  const struct {
    const char* name;
    SshSettings settings;
    std::uint32_t code;  // 0: connects
  } cases[] = {
      {"pinned", Pinned(), 0},
      {"pinned with padding", {server->Fingerprint("ed25519") + "=", "", ""}, 0},
      {"nothing to check", {}, kErrorHostKeyUnchecked},
      {"another key pinned", {other.Fingerprint("ed25519"), "", ""}, kErrorHostKeyFingerprintMismatch},
      {"the other kind pinned", {server->Fingerprint("ecdsa"), "", ""}, kErrorHostKeyFingerprintMismatch},
      {"listed", {"", KnownHosts(known), ""}, 0},
      {"listed among others", {"", KnownHosts("# comment\n" + other.KnownHostsLine("ed25519") + "\n" +
                                               "@cert-authority * ssh-ed25519 AAAA\n" + known), ""}, 0},
      {"listed as ECDSA only", {"", KnownHosts(server->KnownHostsLine("ecdsa") + "\n"), ""}, 0},
      {"not listed", {"", KnownHosts(other.KnownHostsLine("ed25519") + "\n"), ""}, kErrorHostKeyUnknown},
      {"another key listed", {"", KnownHosts(elsewhere + "\n"), ""}, kErrorHostKeyChanged},
      {"listed and revoked", {"", KnownHosts(known + "@revoked * " + known.substr(known.find(' ') + 1)), ""},
       kErrorHostKeyChanged},
      {"listed under a hashed name", {"", HashedKnownHosts(known), ""}, 0},
      {"a line for the address alone is not for its port", {"", KnownHosts(elsewhere + "\n127.0.0.1 " + key), ""},
       kErrorHostKeyChanged},
      {"excluded by a negation", {"", KnownHosts(name + ",![127.0.0.1]:* " + key), ""}, kErrorHostKeyUnknown},
      {"revoked, with a comment", {"", KnownHosts(known + "@revoked * " + key.substr(0, key.size() - 1) + " old\n"), ""},
       kErrorHostKeyChanged},
      {"unreadable list", {"", (local.path() / "missing").string(), ""}, kErrorKnownHostsUnreadable},
      {"a folder for a list", {"", local.path().string(), ""}, kErrorKnownHostsUnreadable},
      {"pinned right, listed wrong", {server->Fingerprint("ed25519"), KnownHosts(elsewhere + "\n"), ""},
       kErrorHostKeyChanged},
  };
  for (const auto& c : cases) {
    ListeLog.Clear();
    const bool connected = Connect(c.settings);
    EXPECT_EQ(connected, c.code == 0) << c.name << ": " << ftp.GetLastErrorMessage();
    if (c.code != 0) {
      // The space after the number closes it, so a longer code that begins with the same digits
      // does not match.
      EXPECT_EQ(ftp.GetLastErrorMessage().rfind("InternetConnect Err: " + std::to_string(c.code) + " ", 0), 0u)
          << c.name << ": " << ftp.GetLastErrorMessage();
    }
    // Done after refusals too, so that no case starts with what the one before left behind.
    ftp.CloseConnection();
  }
}

TEST_F(SftpServerTest, ARefusedKeySaysWhatTheServerShowed) {
  // 43 characters is the length of a SHA-256 fingerprint without padding (256 bits at 6 bits each,
  // rounded up), so this is refused as a mismatch and not for its form.
  EXPECT_FALSE(Connect({"SHA256:" + std::string(43, 'A'), "", ""}));
  EXPECT_EQ(ftp.GetLastErrorMessage(),
            "InternetConnect Err: 12908 Message: The server's host key does not match the fingerprint given. (the "
            "server's key is ED25519 " + server->Fingerprint("ed25519") + ")");
}

TEST_F(SftpServerTest, LoginsByPassword) {
  const LoginCase cases[] = {
      {"password", "", OpenSshServer::Password(), 0},
      {"wrong password", "", "not the password", kErrorIncorrectPassword},
      // The passphrase is never tried as the password.
      {"an empty key file", OwnerOnly(Local("empty-key", "")), OpenSshServer::Password(), kErrorPrivateKeyUnusable},
  };
  for (const auto& c : cases) ExpectLogin(c);
  // On a server whose host key is RSA alone: the host key is all that is RSA there.
  OpenSshServer::Options options;
  options.hostKeys = {"rsa"};
  options.configFirst = "HostKeyAlgorithms rsa-sha2-512,rsa-sha2-256\n";
  server = std::make_unique<OpenSshServer>(options);
  EXPECT_TRUE(Connect({server->Fingerprint("rsa"), "", ""})) << ftp.GetLastErrorMessage();
}

TEST_F(SftpKeyLoginTest, LoginsByKey) {
  const LoginCase cases[] = {
      {"key", Keys().keyFile, "", 0},
      {"key with its passphrase", Keys().protectedKeyFile, Keys().passphrase, 0},
      {"key with a wrong passphrase", Keys().protectedKeyFile, "wrong", kErrorPrivateKeyUnusable},
      {"no key file", (local.path() / "missing").string(), "", kErrorPrivateKeyUnusable},
      {"a key that is not one", OwnerOnly(Local("not-a-key", "hello")), "", kErrorPrivateKeyUnusable},
      {"a key others may read", OpenToOthers(Keys().keyFile), "", kErrorPrivateKeyUnusable},
  };
  for (const auto& c : cases) ExpectLogin(c);
}

TEST_F(SftpKeyLoginTest, AKeyThatCannotBeUsedSaysWhy) {
  EXPECT_FALSE(Connect({server->Fingerprint("ed25519"), "", OwnerOnly(Local("empty", ""))}, ""));
  EXPECT_EQ(ftp.GetLastErrorMessage().find("(the key file is empty)"), ftp.GetLastErrorMessage().size() - 23)
      << ftp.GetLastErrorMessage();
  EXPECT_FALSE(Connect({server->Fingerprint("ed25519"), "", OpenToOthers(Keys().keyFile)}, ""));
  EXPECT_NE(ftp.GetLastErrorMessage().find("(others than its owner may read or write the key file; chmod 600 it)"),
            std::string::npos)
      << ftp.GetLastErrorMessage();
}

TEST_F(SftpServerTest, APasswordAskedForInteractively) {
  OpenSshServer::Options options;
  options.keyboardInteractiveOnly = true;
  // A second server beside the fixture's. Connect() would go to the fixture's, so this test sets
  // the security and opens the connection itself.
  OpenSshServer interactive(options);
  ftp.SetSecurity(SshSettings{interactive.Fingerprint("ed25519"), "", ""});
  EXPECT_TRUE(ftp.OpenConnection(2, interactive.Address(), OpenSshServer::User(), OpenSshServer::Password()))
      << ftp.GetLastErrorMessage();
  ftp.CloseConnection();
  EXPECT_FALSE(ftp.OpenConnection(2, interactive.Address(), OpenSshServer::User(), "wrong"));
  EXPECT_EQ(ftp.GetLastErrorMessage().rfind("InternetConnect Err: 12014 ", 0), 0u) << ftp.GetLastErrorMessage();
}

// Whichever cipher and MAC the server settles on, every byte arrives as it was sent, both ways
// (sizes that end inside a cipher block, a packet and a write).
TEST_F(SftpServerTest, EveryCipherTheServerMayChooseCarriesTheFilesWhole) {
  // The GCM and ChaCha20 ciphers authenticate the data themselves and leave the MAC unused; the
  // CTR ones need it. The CTR rows cover both SHA-2 lengths, each with the MAC taken before
  // encryption and, in the etm forms, after it.
  const struct {
    const char* cipher;
    const char* mac;
  } cases[] = {
      {"aes128-gcm@openssh.com", "hmac-sha2-256"},        {"aes256-gcm@openssh.com", "hmac-sha2-256"},
      {"chacha20-poly1305@openssh.com", "hmac-sha2-256"}, {"aes128-ctr", "hmac-sha2-256"},
      {"aes192-ctr", "hmac-sha2-512"},                    {"aes256-ctr", "hmac-sha2-256-etm@openssh.com"},
      {"aes128-ctr", "hmac-sha2-512-etm@openssh.com"},
  };
  // 1052675 bytes: 3 more than a multiple of 16, the AES block, and 4099 more than a multiple of
  // 32 KiB, so the end falls on neither boundary.
  const std::string bytes = PatternBytes((1 << 20) + 4099);
  const std::string path = Local("payload.bin", bytes);
  for (const auto& c : cases) {
    OpenSshServer::Options options;
    // One cipher and one MAC leave the server nothing else to agree on.
    options.configFirst = std::string("Ciphers ") + c.cipher + "\nMACs " + c.mac + "\n";
    server = std::make_unique<OpenSshServer>(options);
    ListeLog.Clear();
    ASSERT_TRUE(Connect(Pinned())) << c.cipher << " " << c.mac << ": " << ftp.GetLastErrorMessage();
    // The commas on both sides make sure that the whole name was logged and not part of a longer
    // one.
    EXPECT_NE(Lines().back().find(std::string(", ") + c.cipher + ", "), std::string::npos) << Lines().back();
    ASSERT_EQ(ftp.SetFTPDirectory(2, server->FolderName()), std::optional<bool>(true));
    ASSERT_TRUE(ftp.SimpleFTPPutFile(2, path, "payload.bin")) << c.cipher << " " << c.mac;
    EXPECT_TRUE(ReadWholeFile(Remote("payload.bin")) == bytes) << c.cipher << " " << c.mac;
    const std::string back = (local.path() / "back.bin").string();
    // The copy from the previous cipher holds the same bytes and would pass for a fresh download.
    fs::remove(back);
    ASSERT_TRUE(ftp.SimpleFTPGetFile(2, back, "payload.bin")) << c.cipher << " " << c.mac;
    EXPECT_TRUE(ReadWholeFile(back) == bytes) << c.cipher << " " << c.mac;
    ftp.CloseConnection();
  }
}

// A server that renews its keys every megabyte, in the middle of transfers: the messages of
// each key exchange are kept while it runs (outside one they are dropped as nobody's), and
// every byte arrives as it was sent, both ways.
TEST_F(SftpServerTest, KeysRenewedMidTransferCarryTheFilesWhole) {
  OpenSshServer::Options options;
  options.configFirst = "RekeyLimit 1M\n";
  server = std::make_unique<OpenSshServer>(options);
  const std::string bytes = PatternBytes((4 << 20) + 4099);
  ASSERT_TRUE(Connect(Pinned())) << ftp.GetLastErrorMessage();
  ASSERT_EQ(ftp.SetFTPDirectory(2, server->FolderName()), std::optional<bool>(true));
  ASSERT_TRUE(ftp.SimpleFTPPutFile(2, Local("payload.bin", bytes), "payload.bin")) << ftp.GetLastErrorMessage();
  EXPECT_TRUE(ReadWholeFile(Remote("payload.bin")) == bytes);
  const std::string back = (local.path() / "back.bin").string();
  ASSERT_TRUE(ftp.SimpleFTPGetFile(2, back, "payload.bin")) << ftp.GetLastErrorMessage();
  EXPECT_TRUE(ReadWholeFile(back) == bytes);
}

// An RSA-only server of today's OpenSSH (no SHA-1 signatures) is reached with its RSA host key
// and an RSA key of ours; a server that would sign or take only SHA-1 is not.
TEST_F(SftpKeyLoginTest, RsaKeysSignOnlyOverSha2) {
  const std::string rsaKey = (local.path() / "id_rsa").string();
  ASSERT_EQ(std::system(("ssh-keygen -q -t rsa -b 3072 -N '' -f " + rsaKey).c_str()), 0);
  fs::permissions(local.path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                    fs::perms::others_read | fs::perms::others_exec);
  const std::string sha2 = "rsa-sha2-512,rsa-sha2-256";
  const auto rsaServer = [&](const std::string& hostKeyAlgorithms, const std::string& loginAlgorithms) {
    OpenSshServer::Options options = Options();
    options.hostKeys = {"rsa"};
    options.configFirst = "HostKeyAlgorithms " + hostKeyAlgorithms + "\nPubkeyAcceptedAlgorithms " + loginAlgorithms +
                          "\nAuthorizedKeysFile " + rsaKey + ".pub\n";
    return std::make_unique<OpenSshServer>(options);
  };
  server = rsaServer(sha2, sha2);
  const SshSettings pinned{server->Fingerprint("rsa"), "", rsaKey};
  ASSERT_TRUE(Connect(pinned, "")) << ftp.GetLastErrorMessage();
  EXPECT_NE(Lines().back().find(", rsa-sha2-512 " + server->Fingerprint("rsa")), std::string::npos) << Lines().back();
  ftp.CloseConnection();
  EXPECT_TRUE(Connect({"", KnownHosts(server->KnownHostsLine("rsa") + "\n"), rsaKey}, "")) << ftp.GetLastErrorMessage();
  ftp.CloseConnection();

  server = rsaServer("ssh-rsa", sha2);
  EXPECT_FALSE(Connect({server->Fingerprint("rsa"), "", rsaKey}, ""));
  EXPECT_EQ(ftp.GetLastErrorMessage().rfind("InternetConnect Err: 12913 ", 0), 0u) << ftp.GetLastErrorMessage();
  ftp.CloseConnection();

  // It would take an ssh-rsa signature: none is made.
  server = rsaServer(sha2, "ssh-rsa");
  EXPECT_FALSE(Connect({server->Fingerprint("rsa"), "", rsaKey}, ""));
  EXPECT_EQ(ftp.GetLastErrorMessage().rfind("InternetConnect Err: 12015 ", 0), 0u) << ftp.GetLastErrorMessage();
}
