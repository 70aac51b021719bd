// The built job with [T=2] against OpenSSH's sshd: the same upload, the same log block as
// FTP with one line of its own, the server's key checked before any login, and what stands
// on the server afterwards.
#include <gtest/gtest.h>

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <optional>
#include <regex>
#include <thread>

#include "job_process_fixture.h"
#include "support/openssh_server.h"
#include "support/tcp_relay.h"

using test_support::OpenSshServer;
using test_support::TcpRelay;

class JobSftpTest : public JobProcessTest {
 protected:
  void SetUp() override {
    if (!OpenSshServer::Available()) GTEST_SKIP() << "needs root, sshd and the test user (scripts/sftp-test-user.sh)";
    JobProcessTest::SetUp();
    sshd = std::make_unique<OpenSshServer>();
  }
  // [T=2] to the test's folder (or another one named).
  std::string SftpTags(const std::string& address, const std::string& local, const std::string& extra,
                       const std::string& folder = "") const {
    return "[Z=2][S=" + address + "][U=" + sshd->Keys().user + "][D=" +
           (folder.empty() ? sshd->FolderName() : folder) + "][F=" + local + "][L=" + logPrefix + "][T=2]" + extra;
  }
  std::string Pin() const { return "[H=" + sshd->Fingerprint("ed25519") + "]"; }
  std::string Password() const { return "[P=" + OpenSshServer::Password() + "]"; }
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(sshd->Folder())) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }
  bool Logged(const std::string& text) const {
    const auto log = Log();
    return std::any_of(log.begin(), log.end(), [&](const std::string& line) { return line.find(text) != std::string::npos; });
  }

  std::unique_ptr<OpenSshServer> sshd;
};

// Logins by key, against an sshd run as whoever runs the tests: neither root nor the test user
// is needed.
class JobSftpKeyTest : public JobSftpTest {
 protected:
  void SetUp() override {
    if (!OpenSshServer::AvailableToInvokingUser()) GTEST_SKIP() << "needs sshd";
    JobProcessTest::SetUp();
    OpenSshServer::Options options;
    options.asInvokingUser = true;
    sshd = std::make_unique<OpenSshServer>(options);
  }
};

TEST_F(JobSftpTest, UploadsWithTheLogBlockOfFtpAndALineOfItsOwn) {
  const std::string local = LocalFile("export.csv", 300000);
  EXPECT_EQ(Run({SftpTags(sshd->Address(), local, Pin() + Password() + "[C=1]")}), 0);
  EXPECT_TRUE(ReadWholeFile(sshd->Folder() / "export.csv") == PatternBytes(300000));
  const auto log = Log();
  ASSERT_EQ(log.size(), 9u);
  EXPECT_EQ(log[1], Banner("===== Upload FTP ====="));
  EXPECT_TRUE(std::regex_match(log[3], std::regex(R"(T :2:=:=:FTP: SSH: \S+, ssh-ed25519 SHA256:\S+, aes\d+-gcm@openssh.com, \S+ \(SFTP 3; no passive or active mode\))")))
      << log[3];
  EXPECT_NE(log[3].find(sshd->Fingerprint("ed25519")), std::string::npos);
  EXPECT_EQ(log[4], "T :2:=:=:FTP: FtpSetCurrentDirectory Ok: '" + sshd->FolderName() + "'");
  EXPECT_EQ(log[5], "T :2:=:=:Upload: File: " + local);
  EXPECT_EQ(log[7], "T :2:=:=:Upload: Size: 300000 octets");
  for (const auto& line : log) EXPECT_EQ(line.find(OpenSshServer::Password()), std::string::npos) << line;
}

TEST_F(JobSftpKeyTest, AKeyFileLogsInWithoutAPassword) {
  const std::string local = LocalFile("export.csv", 1000);
  EXPECT_EQ(Run({SftpTags(sshd->Address(), local, Pin() + "[I=" + sshd->Keys().keyFile + "]")}), 0);
  EXPECT_TRUE(ReadWholeFile(sshd->Folder() / "export.csv") == PatternBytes(1000));
  fs::remove(sshd->Folder() / "export.csv");
  EXPECT_EQ(Run({SftpTags(sshd->Address(), local,
                          Pin() + "[I=" + sshd->Keys().protectedKeyFile + "][P=" + sshd->Keys().passphrase + "]")}),
            0);
  EXPECT_TRUE(ReadWholeFile(sshd->Folder() / "export.csv") == PatternBytes(1000));
  for (const auto& line : Log()) EXPECT_EQ(line.find(sshd->Keys().passphrase), std::string::npos) << line;
}

// An existing copy is replaced by the whole new file only: SFTP never renames over a file,
// so the old copy steps aside for the moment of the rename and then goes.
TEST_F(JobSftpTest, ATemporaryNameCheckedAndPutInPlaceOfTheOldCopy) {
  WriteWholeFile(sshd->Folder() / "export.csv", "an older good copy");
  const std::string local = LocalFile("export.csv", 100000);
  EXPECT_EQ(Run({SftpTags(sshd->Address(), local, Pin() + Password() + "[A=1][V=1]")}), 0);
  EXPECT_EQ(Names(), std::vector<std::string>{"export.csv"});
  EXPECT_TRUE(ReadWholeFile(sshd->Folder() / "export.csv") == PatternBytes(100000));
  EXPECT_TRUE(Logged("Upload: Verified: '"));
  EXPECT_TRUE(Logged("Upload: Delivered: '"));
}

TEST_F(JobSftpTest, RefusalsBeforeAnyLoginAndAFolderThatIsNotThere) {
  OpenSshServer other;
  const std::string local = LocalFile("export.csv", 1000);
  const struct {
    const char* name;
    std::string extra;
    int status;
    std::string logged;
    std::string folder = "";
  } cases[] = {
      {"no key to check", Password(), 1, "InternetConnect Err: 12907 "},
      {"another server's key pinned", "[H=" + other.Fingerprint("ed25519") + "]" + Password(), 1,
       "InternetConnect Err: 12908 "},
      {"the wrong password", Pin() + "[P=wrong]", 1, "InternetConnect Err: 12014 "},
      {"a folder that is not there", Pin() + Password(), 2,
       "Err: FTP: FtpSetCurrentDirectory 'no-such-folder' (SFTP: No such file (status 2))", "no-such-folder"},
  };
  for (const auto& c : cases) {
    fs::remove_all(programFolder.path() / "logs");
    fs::create_directories(programFolder.path() / "logs");
    EXPECT_EQ(Run({SftpTags(sshd->Address(), local, c.extra, c.folder)}), c.status) << c.name;
    EXPECT_TRUE(Logged(c.logged)) << c.name;
    EXPECT_TRUE(Names().empty()) << c.name;
  }
}

// The network stalls in the middle of the upload: the job fails within its data timeout, the
// good copy stays, and the temporary file is removed on a new connection (which the relay
// passes as it is).
TEST_F(JobSftpTest, ANetworkThatStallsMidUploadLeavesTheGoodCopy) {
  WriteWholeFile(sshd->Folder() / "export.csv", "an older good copy");
  const std::string local = LocalFile("export.csv", 400000);
  TcpRelay relay(sshd->Port(), TcpRelay::Fault::Stall, 100000);
  EXPECT_EQ(Run({SftpTags(relay.Address(), local, Pin() + Password() + "[A=1]")}), 3);
  EXPECT_LT(took, std::chrono::seconds(20));
  EXPECT_EQ(ReadWholeFile(sshd->Folder() / "export.csv"), "an older good copy");
  EXPECT_TRUE(Logged("Upload: Err: InternetWriteFile Err: 12002 "));
  EXPECT_TRUE(Logged("' was deleted from the server on a new connection"));
  EXPECT_EQ(Names(), std::vector<std::string>{"export.csv"});
}

// The connection is cut in the middle of the upload: [R=1] connects again, asks how much the
// server holds, sends the rest from there, and the file arrives whole under its final name.
TEST_F(JobSftpTest, ACutUploadResumesWhereTheServerStopped) {
  const std::string local = LocalFile("export.csv", 400000);
  TcpRelay relay(sshd->Port(), TcpRelay::Fault::Cut, 150000);
  EXPECT_EQ(Run({SftpTags(relay.Address(), local, Pin() + Password() + "[A=1][V=1][R=1]")}), 0);
  EXPECT_EQ(Names(), std::vector<std::string>{"export.csv"});
  EXPECT_TRUE(ReadWholeFile(sshd->Folder() / "export.csv") == PatternBytes(400000));
  const auto log = Log();
  EXPECT_TRUE(std::any_of(log.begin(), log.end(), [](const std::string& line) {
    return std::regex_search(line, std::regex(R"(Upload: Retry 1 of 1 after 1000 ms: resuming at [1-9]\d* octets)"));
  }));
}

namespace {

// What sshd's folder shows at a step boundary of a delivery of `length` octets: SFTP is
// encrypted, so the relay knows the step by what the server has done when it answers.
struct FolderState {
  fs::path folder;
  std::size_t length;

  bool Has(const std::regex& name, std::optional<std::size_t> size = std::nullopt) const {
    for (const auto& entry : fs::directory_iterator(folder)) {
      if (!std::regex_match(entry.path().filename().string(), name)) continue;
      std::error_code error;
      const auto bytes = fs::file_size(entry.path(), error);
      if (!error && (!size || bytes == *size)) return true;
    }
    return false;
  }
  static inline const std::regex kFinal{"export\\.csv"};
  static inline const std::regex kPart{R"(export\.csv\.\d+-[0-9a-f]{4}\.part)"};
  static inline const std::regex kBackup{R"(export\.csv\.\d+-[0-9a-f]{4}\.old\.part)"};

  // The whole new file under its temporary name, its last write being answered.
  bool TemporaryWhole() const { return Has(kPart, length); }
  // The old copy stepped aside, the final name free.
  bool OldCopyAside() const { return Has(kBackup) && !Has(kFinal); }
  // The new file took the final name beside the old copy aside.
  bool NewBesideOldCopy() const { return Has(kFinal, length) && Has(kBackup); }
  // The new file took the final name in one step.
  bool NewInPlace() const { return Has(kFinal, length) && !Has(kPart); }
  // Without a temporary name: the final name opened for writing, the old copy's bytes gone.
  bool FinalOpened() const { return Has(kFinal, 0); }
};

const std::string kSftpPart = R"(export\.csv\.\d+-[0-9a-f]{4}\.part)";
const std::string kSftpBackup = R"(export\.csv\.\d+-[0-9a-f]{4}\.old\.part)";

}  // namespace

// The delivery interrupted between two of its steps over SFTP, with and without the server's
// one-step rename: afterwards the final name holds the old good copy or the whole new file, no
// name of the job's stays, and the log says what the recovery did.
TEST_F(JobSftpTest, AnInterruptionBetweenTwoStepsLeavesTheOldCopyOrTheNewFileAndNothingElse) {
  constexpr std::size_t kLength = 60000;
  enum class Ending { Itself, Sigterm, Watchdog, KilledThenNextJob };
  const std::string stop = R"(T :2:=:=:Upload: Err: ended by SIGTERM after \d+ ms)";
  const struct {
    const char* what;
    bool oneStepRename;
    const char* tags;
    bool (FolderState::*at)() const;
    TcpRelay::Fault fault;
    Ending ending;
    int status;
    bool newFile;  // else the old copy; without [A=1] nothing
    std::string lastFramed;  // a pattern for the last framed line; empty: none asked
    std::string line;        // a pattern some line of the log matches; empty: none asked
  } cases[] = {
      {"three-step replace: the old copy stepped aside, then the connection cut", false, "[A=1]",
       &FolderState::OldCopyAside, TcpRelay::Fault::Cut, Ending::Itself, 0, true, "",
       "T :2:=:=:Upload: Recovered: '" + kSftpPart + "' was renamed to 'export\\.csv' on a new connection"},
      {"three-step replace: SIGTERM once the old copy stepped aside", false, "[A=1]", &FolderState::OldCopyAside,
       TcpRelay::Fault::Stall, Ending::Sigterm, 6, true,
       stop + "; '" + kSftpPart + "' was renamed to 'export\\.csv'; the old copy '" + kSftpBackup +
           "' was deleted from the server",
       ""},
      {"three-step replace: the new file in place, the old copy not yet gone, then the connection cut", false,
       "[A=1][V=1][R=3]", &FolderState::NewBesideOldCopy, TcpRelay::Fault::Cut, Ending::Itself, 0, true, "",
       "T :2:=:=:Upload: Removed: '" + kSftpBackup + "' was deleted from the server on a new connection"},
      {"three-step replace: killed outright once the old copy stepped aside, then the next job", false, "[A=1]",
       &FolderState::OldCopyAside, TcpRelay::Fault::Stall, Ending::KilledThenNextJob, 0, true, "",
       "T :2:=:=:Upload: Recovered: '.*\\.journal': '" + kSftpPart + "' was renamed to 'export\\.csv'; the old copy '" +
           kSftpBackup + "' was deleted from the server"},
      {"one-step rename done, its answer cut", true, "[A=1]", &FolderState::NewInPlace, TcpRelay::Fault::Cut,
       Ending::Itself, 0, true, "",
       "T :2:=:=:Upload: Recovered: '" + kSftpPart + "' was renamed to 'export\\.csv' on a new connection"},
      {"the whole file sent, cut before it was closed, retries left", true, "[A=1][V=1][R=3]",
       &FolderState::TemporaryWhole, TcpRelay::Fault::Cut, Ending::Itself, 0, true, "",
       R"(T :2:=:=:Upload: Retry 1 of 3 after 1000 ms: .*)"},
      {"the whole file sent, then the watchdog before it was checked", true, "[A=1]", &FolderState::TemporaryWhole,
       TcpRelay::Fault::Stall, Ending::Watchdog, 5, false,
       R"(T :2:=:=:Upload: Err: ended by the watchdog after 3000 ms; the partial file ')" + kSftpPart +
           "' was deleted from the server",
       ""},
      {"without a temporary name, SIGTERM once the final name was opened", true, "", &FolderState::FinalOpened,
       TcpRelay::Fault::Stall, Ending::Sigterm, 6, false,
       stop + "; the partial file 'export\\.csv' was deleted from the server", ""},
  };
  const std::string local = LocalFile("export.csv", kLength);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    OpenSshServer::Options options;
    if (!c.oneStepRename) options.sftpOptions = "-P posix-rename";
    sshd = std::make_unique<OpenSshServer>(options);
    fs::remove_all(programFolder.path() / "logs");
    fs::create_directories(programFolder.path() / "logs");
    WriteWholeFile(sshd->Folder() / "export.csv", "an older good copy");
    // The test user's to write over, as a copy it uploaded before would be.
    fs::permissions(sshd->Folder() / "export.csv", fs::perms::others_write, fs::perm_options::add);
    const FolderState state{sshd->Folder(), kLength};
    TcpRelay relay(sshd->Port(), c.fault, [&state, at = c.at] { return (state.*at)(); });
    const std::string tags = SftpTags(relay.Address(), local, Pin() + Password() + c.tags);
    const std::string timeouts = c.ending == Ending::Watchdog ? "reply=60000,data=60000,watchdog=3000" : kShortWaits;
    const pid_t pid = Start({tags}, timeouts);
    if (c.ending != Ending::Itself && c.ending != Ending::Watchdog) {
      for (int i = 0; i < 2000 && !relay.Struck(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
      ASSERT_TRUE(relay.Struck());
      kill(pid, c.ending == Ending::Sigterm ? SIGTERM : SIGKILL);
    }
    const int status = Wait(pid);
    EXPECT_TRUE(relay.Struck());
    std::string expected = c.newFile ? PatternBytes(kLength) : "an older good copy";
    if (c.ending == Ending::KilledThenNextJob) {
      EXPECT_EQ(status, -2);
      fs::remove_all(programFolder.path() / "logs");
      fs::create_directories(programFolder.path() / "logs");
      fs::create_directories(programFolder.path() / "next");
      const fs::path next = programFolder.path() / "next" / "export.csv";
      WriteWholeFile(next, PatternBytes(30000));
      // Through the same relay, which lets later connections pass: the same server to the job.
      EXPECT_EQ(Run({SftpTags(relay.Address(), next.string(), Pin() + Password() + c.tags)}), c.status);
      expected = PatternBytes(30000);
    } else {
      EXPECT_EQ(status, c.status);
    }
    const auto log = Log();
    std::string shown;
    for (const auto& line : log) shown += line + "\n";
    if (c.newFile || !std::string(c.tags).empty()) {
      EXPECT_EQ(Names(), std::vector<std::string>{"export.csv"}) << shown;
      EXPECT_TRUE(ReadWholeFile(sshd->Folder() / "export.csv") == expected) << shown;
    } else {
      EXPECT_TRUE(Names().empty()) << shown;
    }
    if (!c.lastFramed.empty()) {
      const auto framed = Framed(log);
      ASSERT_FALSE(framed.empty()) << shown;
      EXPECT_TRUE(std::regex_match(framed.back(), std::regex(c.lastFramed))) << shown;
    }
    if (!c.line.empty()) {
      EXPECT_TRUE(std::any_of(log.begin(), log.end(), [&](const auto& l) { return std::regex_match(l, std::regex(c.line)); }))
          << shown;
    }
  }
}

// The server refuses the open outright and makes nothing: nothing is deleted afterwards, with
// a temporary name or without, no framed line says a file could not be deleted, and the last
// framed line names the refusal. In a folder the user may not write to, and over an old copy
// the user may not write over but may delete, which a remove would take away.
TEST_F(JobSftpTest, AnOpenRefusedOutrightLeavesNothingToDelete) {
  const passwd* user = getpwnam(OpenSshServer::User().c_str());
  ASSERT_NE(user, nullptr);
  const fs::path locked = sshd->Folder() / "locked";
  fs::create_directory(locked);
  ASSERT_EQ(chown(locked.c_str(), user->pw_uid, user->pw_gid), 0);
  const auto readOnly = fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read;
  fs::permissions(locked, readOnly | fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec);
  const fs::path oldCopy = sshd->Folder() / "export.csv";
  WriteWholeFile(oldCopy, "an older good copy");  // root's
  fs::permissions(oldCopy, readOnly);
  const std::string local = LocalFile("export.csv", 1000);
  const struct {
    const char* name;
    std::string extra;
    std::string folder;
  } cases[] = {
      {"a folder it may not write to", "", sshd->FolderName() + "/locked"},
      {"a folder it may not write to, under a temporary name", "[A=1]", sshd->FolderName() + "/locked"},
      {"an old copy it may not write over", "", sshd->FolderName()},
  };
  for (const auto& c : cases) {
    fs::remove_all(programFolder.path() / "logs");
    fs::create_directories(programFolder.path() / "logs");
    EXPECT_EQ(Run({SftpTags(sshd->Address(), local, Pin() + Password() + c.extra, c.folder)}), 3) << c.name;
    EXPECT_TRUE(fs::is_empty(locked)) << c.name;
    EXPECT_EQ(ReadWholeFile(oldCopy), "an older good copy") << c.name;
    const auto log = Log();
    for (const auto& line : log) EXPECT_EQ(line.find("deleted"), std::string::npos) << c.name << ": " << line;
    const auto framed = Framed(log);
    ASSERT_FALSE(framed.empty()) << c.name;
    EXPECT_EQ(framed.back(), "T :2:=:=:Upload: Err: SFTP: Permission denied (status 3)") << c.name;
  }
}
