// What the job asks beyond plain FTP, over the fake layer: [T=..] and [K=..] for explicit TLS,
// [A=1] for a delivery under a temporary name, [V=1] for the server's size checked.
#include <gtest/gtest.h>

#include <numeric>
#include <regex>

#include "frm_main_fixture.h"
#include "ftp_client/layer/internet_error_codes.h"

using namespace ftp_client;
using namespace ftp_client::layer;
using namespace ftp_client::parse;

using namespace Lib_Tools_Data_Upload;
using namespace diagnostics;
using namespace upload_job;
using test_support::MaskTimes;
using test_support::PatternBytes;

class DeliveryTest : public FrmMainTest {
 protected:
  void SetUp() override {
    FrmMainTest::SetUp();
    fake->remoteFiles["export.csv"] = "an older good copy";
  }
  // Runs the job with the file of `size` bytes and the given extra tags.
  void Run(const std::string& tags, std::size_t size = 1000) {
    window = Window("[Z=3][S=srv][F=" + LocalFile(size) + "]" + tags);
    window->Form_Load();
  }
  // The name the file was sent under.
  std::string SentName() const {
    for (const auto& call : fake->calls) {
      if (call.rfind("OpenFile ", 0) == 0 && call.ends_with(" write")) return call.substr(9, call.size() - 15);
    }
    return {};
  }
  std::vector<std::string> Texts() const {
    std::vector<std::string> texts;
    for (const auto& line : MaskTimes(Lines())) {
      if (line.find(":=:=:=") == std::string::npos) texts.push_back(line);
    }
    return texts;
  }
  std::unique_ptr<Frm_Main> window;
};

TEST_F(DeliveryTest, TodaysTagsChangeNothing) {
  Run("");
  EXPECT_EQ(fake->Count("OpenFile export.csv write"), 1);
  EXPECT_EQ(fake->Count("RenameFile"), 0);
  EXPECT_EQ(fake->Count("RemoteFileSize"), 0);
  EXPECT_FALSE(fake->tls.required);
  EXPECT_EQ(Lines().size(), 3u);
}

TEST_F(DeliveryTest, TlsIsAskedForWithTheTrustedCertificates) {
  for (const bool implicit : {false, true}) {
    ListeLog.Clear();
    fake = std::make_shared<test_support::FakeInternetCalls>();
    Run(std::string(implicit ? "[T=3]" : "[T=1]") + "[K=/etc/zanth/authority.pem]");
    EXPECT_TRUE(fake->tls.required);
    EXPECT_EQ(fake->tls.implicit, implicit);
    EXPECT_EQ(fake->tls.trustedCertificates, "/etc/zanth/authority.pem");
    EXPECT_EQ(Texts().front(), "T :3:=:=:FTP: TLS: TLSv1.3 (TEST)");
    EXPECT_EQ(fake->Count("OpenFile export.csv write"), 1);
  }
  auto plain = std::make_shared<test_support::FakeInternetCalls>();
  fake = plain;
  Run("[T=0]");
  EXPECT_FALSE(plain->tls.required);
}

// An opt-in tag whose value is none of its digits could mean anything ("yes" once meant
// plain FTP): the job tries nothing and says why.
TEST_F(DeliveryTest, AnOptInValueTheJobDoesNotKnowStopsItBeforeAnyConnection) {
  const std::string takesOneOf = "..] takes 0 or 1; nothing was attempted";
  const std::string fingerprint =
      "] is not understood: [H=..] takes SHA256: and the host key's fingerprint, as ssh-keygen -l prints it; nothing "
      "was attempted";
  const struct {
    std::string tags;
    std::string message;
  } cases[] = {
      {"[T=yes]", "[T=yes] is not understood: [T=..] takes 0 to 3; nothing was attempted"},
      {"[T=Y]", "[T=Y] is not understood: [T=..] takes 0 to 3; nothing was attempted"},
      {"[T=4]", "[T=4] is not understood: [T=..] takes 0 to 3; nothing was attempted"},
      {"[T=]", "[T=] is not understood: [T=..] takes 0 to 3; nothing was attempted"},
      {"[A=yes]", "[A=yes] is not understood: [A=" + takesOneOf},
      {"[V=on]", "[V=on] is not understood: [V=" + takesOneOf},
      {"[T=2][H=MD5:1a:2b]", "[H=MD5:1a:2b" + fingerprint},
      {"[T=2][H=SHA256:tooShort]", "[H=SHA256:tooShort" + fingerprint},
  };
  for (const auto& c : cases) {
    ListeLog.Clear();
    fake = std::make_shared<test_support::FakeInternetCalls>();
    ended.clear();
    Run("[L=" + (programFolder.path() / "Upload_").string() + "]" + c.tags);
    EXPECT_TRUE(fake->calls.empty()) << c.tags;
    ASSERT_EQ(ended, std::vector<ExitStatus>{ExitStatus::ConnectionFailed}) << c.tags;
    std::string log;
    for (const auto& entry : std::filesystem::directory_iterator(programFolder.path())) {
      if (entry.path().extension() == ".log") log = test_support::ReadWholeFile(entry.path());
      if (entry.path().extension() == ".log") std::filesystem::remove(entry.path());
    }
    EXPECT_NE(log.find(":3:=:=:Upload: Err: " + c.message + "\r\n"), std::string::npos) << log;
  }
}

TEST_F(DeliveryTest, ATemporaryNameOfTheJobsOwnIsRenamedOnlyOnceTheFileIsConfirmed) {
  Run("[A=1]");
  EXPECT_EQ(ended, std::vector<ExitStatus>{ExitStatus::Uploaded});
  const std::string part = SentName();
  EXPECT_TRUE(std::regex_match(part, std::regex(R"(export\.csv\.\d+-[0-9a-f]{4}\.part)"))) << part;
  EXPECT_EQ(fake->Count("RenameFile " + part + " export.csv"), 1);
  EXPECT_EQ(fake->remoteFiles.count(part), 0u);
  EXPECT_EQ(fake->remoteFiles["export.csv"], PatternBytes(1000));
  // The size is checked before the rename, [V=1] or not: a final reply is no proof.
  const auto texts = Texts();
  ASSERT_EQ(texts.size(), 5u);
  EXPECT_EQ(texts[0].rfind("T :3:=:=:Upload: File: ", 0), 0u);
  EXPECT_EQ(texts[1], "T :3:=:=:Upload: Verified: '" + part + "' has 1000 octets on the server");
  EXPECT_EQ(texts[2], "T :3:=:=:Upload: Delivered: '" + part + "' renamed to 'export.csv'");
  EXPECT_EQ(texts[4], "T :3:=:=:Upload: Size: 1000 octets");
}

TEST_F(DeliveryTest, AFailedDeliveryLeavesTheOldCopyAndNoTemporaryFile) {
  struct Case {
    const char* name;
    std::function<void(test_support::FakeInternetCalls&)> fault;
  } cases[] = {
      {"a write fails", [](auto& f) { f.failWriteNumber = 2; }},
      {"the final reply is a refusal", [](auto& f) {
         f.failing["CloseHandle"] = kErrorExtendedError;
         f.response = "552 Exceeded storage allocation.";
       }},
      {"every rename is refused", [](auto& f) {
         f.refuseRename = [](const std::string&, const std::string&) { return true; };
         f.response = "553 Rename refused.";
       }},
      {"the size differs", [](auto& f) { f.reportedSizes.emplace("*part", 900); }},
  };
  for (const auto& c : cases) {
    fake = std::make_shared<test_support::FakeInternetCalls>();
    fake->remoteFiles["export.csv"] = "an older good copy";
    c.fault(*fake);
    ended.clear();
    Run("[A=1][V=1]", 60000);
    const std::string part = SentName();
    EXPECT_EQ(ended, std::vector<ExitStatus>{ExitStatus::UploadFailed}) << c.name;
    EXPECT_EQ(fake->remoteFiles["export.csv"], "an older good copy") << c.name;
    EXPECT_EQ(fake->remoteFiles.count(part), 0u) << c.name;
    EXPECT_EQ(std::count(fake->calls.begin(), fake->calls.end(), "DeleteRemoteFile export.csv"), 0) << c.name;  // the old copy never
    EXPECT_EQ(fake->Count("DeleteRemoteFile " + part), 1) << c.name;
    EXPECT_EQ(fake->remoteFiles.size(), 1u) << c.name;
  }
}

// A failure's recovery waits no longer than the job's deadline: from there the watchdog's end
// takes over with a clean-up bound of its own (both bounds added up reach the last resort's).
TEST_F(DeliveryTest, AFailuresRecoveryWaitsNoLongerThanTheWatchdog) {
  const auto limit = std::chrono::seconds(5);
  // A lost connection, and a session that cannot mend it: the recovery goes on a new one.
  fake->failWriteNumber = 1;
  fake->failing["DeleteRemoteFile"] = kErrorConnectionAborted;
  window = Window("[Z=3][S=srv][C=1][F=" + LocalFile(60000) + "][A=1]", limit);
  window->Form_Load();
  // No earlier than the job's own deadline.
  const SteadyTime watchdog = std::chrono::steady_clock::now() + limit + std::chrono::milliseconds(1);
  ASSERT_EQ(fake->connectDeadlines.size(), 2u);
  for (const auto& deadline : fake->connectDeadlines) {
    ASSERT_TRUE(deadline);
    EXPECT_LE(std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - watchdog).count(), 0)
        << "milliseconds past the watchdog's deadline";
  }
  EXPECT_EQ(fake->remoteFiles["export.csv"], "an older good copy");
}

// The size is checked on the temporary file: a file the server kept only part of never
// takes the final name.
TEST_F(DeliveryTest, TheSizeIsCheckedBeforeTheRename) {
  fake->reportedSizes.emplace("*part", 900);
  Run("[A=1][V=1]");
  EXPECT_EQ(fake->Count("RenameFile"), 0);
  const std::string part = SentName();
  const auto texts = Texts();
  EXPECT_NE(std::find(texts.begin(), texts.end(),
                      "T :3:=:=:Upload: Err: '" + part + "' has 900 octets on the server, 1000 were sent"),
            texts.end());
  EXPECT_NE(std::find(texts.begin(), texts.end(), "T :3:=:=:Upload: Removed: '" + part + "' was deleted from the server"),
            texts.end());
}

// A server that will not rename over a file: the old copy steps aside, the new one takes
// its place, the old one goes; every step in the trace.
TEST_F(DeliveryTest, AServerThatWillNotRenameOverAFileGetsASafeReplace) {
  fake->renameNeverReplaces = true;
  Run("[A=1]");
  EXPECT_EQ(ended, std::vector<ExitStatus>{ExitStatus::Uploaded});
  EXPECT_EQ(fake->remoteFiles["export.csv"], PatternBytes(1000));
  EXPECT_EQ(fake->remoteFiles.size(), 1u);
  const std::string part = SentName();
  const std::string backup = part.substr(0, part.size() - 5) + ".old.part";
  const auto texts = Texts();
  ASSERT_GE(texts.size(), 3u);
  EXPECT_EQ(texts[0], "T :3:=:=:FTP: ReplaceFTPFile: 'export.csv' renamed to '" + backup + "'");
  EXPECT_EQ(texts[1], "T :3:=:=:FTP: ReplaceFTPFile: '" + part + "' renamed to 'export.csv'");
  EXPECT_EQ(texts[2], "T :3:=:=:FTP: ReplaceFTPFile: '" + backup + "' deleted");
}

// Whatever is refused, the old copy is never deleted on a guess: a refused rename of the
// temporary file puts the old copy back where it was.
TEST_F(DeliveryTest, ARefusedRenameNeverCostsTheOldCopy) {
  struct Case {
    const char* name;
    std::function<bool(const std::string&, const std::string&)> refuse;
    std::vector<std::string> renames;  // "from to", with P for the temporary name and B for the backup
  } cases[] = {
      {"the temporary file cannot be renamed (RNFR refused)",
       [](const std::string& from, const std::string&) { return from.ends_with(".part") && !from.ends_with(".old.part"); },
       {"P export.csv", "export.csv B", "P export.csv", "B export.csv"}},
      {"nothing may be renamed onto the final name (RNTO refused)",
       [](const std::string&, const std::string& to) { return to == "export.csv"; },
       {"P export.csv", "export.csv B", "P export.csv", "B export.csv"}},
  };
  for (const auto& c : cases) {
    fake = std::make_shared<test_support::FakeInternetCalls>();
    fake->remoteFiles["export.csv"] = "an older good copy";
    fake->refuseRename = [&c](const std::string& from, const std::string& to) {
      // The copy going back is never refused here: what is tested is that it goes back.
      return !from.ends_with(".old.part") && c.refuse(from, to);
    };
    ended.clear();
    ListeLog.Clear();
    Run("[A=1]");
    const std::string part = SentName();
    const std::string backup = part.substr(0, part.size() - 5) + ".old.part";
    std::vector<std::string> renames;
    for (const auto& call : fake->calls) {
      if (call.rfind("RenameFile ", 0) != 0) continue;
      std::string names = call.substr(11);
      for (const auto& [name, letter] : {std::pair{backup, "B"}, std::pair{part, "P"}}) {
        for (std::size_t at; (at = names.find(name)) != std::string::npos;) names.replace(at, name.size(), letter);
      }
      renames.push_back(names);
    }
    EXPECT_EQ(renames, c.renames) << c.name;
    EXPECT_EQ(ended, std::vector<ExitStatus>{ExitStatus::UploadFailed}) << c.name;
    EXPECT_EQ(fake->remoteFiles["export.csv"], "an older good copy") << c.name;
    EXPECT_EQ(std::count(fake->calls.begin(), fake->calls.end(), "DeleteRemoteFile export.csv"), 0) << c.name;
    EXPECT_EQ(fake->remoteFiles.size(), 1u) << c.name;
  }
}

// [R=n]: after a lost connection, a pause, a new connection, and the upload resumed where
// the server's copy ends; a refusal is never retried.
TEST_F(DeliveryTest, ALostConnectionIsResumedWhereTheServersCopyEnds) {
  fake->failWriteNumber = 3;  // two chunks of 24,576 bytes arrived
  Run("[A=1][R=2]", 100000);
  EXPECT_EQ(ended, std::vector<ExitStatus>{ExitStatus::Uploaded});
  EXPECT_EQ(fake->remoteFiles["export.csv"], PatternBytes(100000));
  const std::string part = SentName();
  EXPECT_EQ(fake->Count("OpenFileAt " + part + " 49152"), 1);
  EXPECT_EQ(fake->Count("Connect"), 2);
  const auto texts = Texts();
  EXPECT_NE(std::find(texts.begin(), texts.end(), "T :3:=:=:Upload: Retry 1 of 2 after 1000 ms: resuming at 49152 octets"),
            texts.end());
  // The pause before the retry, and one of 100 ms after each of the five chunks sent.
  EXPECT_EQ(std::accumulate(slept.begin(), slept.end(), 0LL), 1000 + 100 * 5);
}

TEST_F(DeliveryTest, ResumingHasItsLimits) {
  struct Case {
    const char* name;
    std::string tags;
    std::function<void(test_support::FakeInternetCalls&)> fault;
    int connects;
  } cases[] = {
      {"no [R=..]: no retry", "[A=1]", [](auto& f) { f.failWriteNumber = 3; }, 1},
      {"a refusal is no lost connection", "[A=1][R=3]",
       [](auto& f) {
         f.failing["CloseHandle"] = kErrorExtendedError;
         f.response = "552 Exceeded storage allocation.";
       },
       1},
      {"every retry fails to connect", "[A=1][R=2]",
       [](auto& f) {
         f.failWriteNumber = 3;
         f.failConnectAfter = 1;
       },
       4},  // the recovery tries one more
  };
  for (const auto& c : cases) {
    fake = std::make_shared<test_support::FakeInternetCalls>();
    fake->remoteFiles["export.csv"] = "an older good copy";
    c.fault(*fake);
    ended.clear();
    Run(c.tags, 100000);
    EXPECT_EQ(ended, std::vector<ExitStatus>{ExitStatus::UploadFailed}) << c.name;
    EXPECT_EQ(fake->Count("Connect"), c.connects) << c.name;
    EXPECT_EQ(fake->remoteFiles["export.csv"], "an older good copy") << c.name;
  }
  // A retry that cannot end before the watchdog is not started. (The job above could not
  // reach the server to clean up: its journal, left for the next job, goes first, once the
  // job that holds it is gone.)
  window.reset();
  std::filesystem::remove_all(programFolder.path() / kJournalFolderName);
  fake = std::make_shared<test_support::FakeInternetCalls>();
  fake->failWriteNumber = 3;
  ListeLog.Clear();
  window = Window("[Z=3][S=srv][F=" + LocalFile(614400) + "][A=1][R=2]", std::chrono::milliseconds(3000));
  window->Form_Load();
  EXPECT_EQ(fake->Count("Connect"), 1);
  const auto texts = Texts();
  EXPECT_NE(std::find_if(texts.begin(), texts.end(),
                         [](const std::string& t) { return t.rfind("T :3:=:=:Upload: No retry: 565248 octets", 0) == 0; }),
            texts.end());
}
