// The built job's delivery interrupted between two of its steps (a command held without a
// reply, a reset right after a command took effect, a refusal, a stall), ended by the
// failure itself, a signal or the watchdog: afterwards the final name holds the old good copy
// or the whole new file, no name of the job's stays, and the last framed line says what the
// recovery did.
#include <gtest/gtest.h>
#include <signal.h>

#include <optional>
#include <regex>

#include "job_delivery_fixture.h"
#include "support/proftpd_server.h"
#include "support/tcp_relay.h"

using test_support::ModelInterruption;
using Then = ModelInterruption::Then;

namespace {

enum class Ending { Itself, Sigterm, Sighup, Watchdog };

constexpr std::size_t kFileSize = 60000;
constexpr auto kWatchdog = std::chrono::milliseconds(3000);
// Where the temporary and backup names stand in a line: the job's pid and token.
const std::string kPart = R"(export\.csv\.\d+-[0-9a-f]{4}\.part)";
const std::string kBackup = R"(export\.csv\.\d+-[0-9a-f]{4}\.old\.part)";

struct InterruptionCase {
  const char* what;
  const char* tags;
  ModelFaults faults;
  Ending ending;
  int status;
  // What the final name holds afterwards: the old copy, the new file, or nothing.
  enum class Final { Old, New, None } final;
  std::string lastFramed;  // a pattern for the last framed line; empty: not looked at
  std::string line;        // a pattern some line of the log matches; empty: none asked
  std::string command = {};  // a pattern some command the server got matches; empty: none asked
};

ModelFaults Interrupted(const char* verb, int occurrence, bool applied, Then then, bool renameNeverReplaces = false) {
  ModelFaults faults;
  faults.renameNeverReplaces = renameNeverReplaces;
  faults.interruption.verb = verb;
  faults.interruption.occurrence = occurrence;
  faults.interruption.applied = applied;
  faults.interruption.then = then;
  return faults;
}

const std::string kStop = R"(T :2:=:=:Upload: Err: ended by SIGTERM after \d+ ms)";

}  // namespace

class JobInterruptionTest : public JobDeliveryTest {
 protected:
  // Runs the job against `model`, ending it as the case says once the server met its fault.
  int RunInterrupted(const InterruptionCase& c, const ModelFtpServer& model, const std::string& local,
                     const std::string& waits = kShortWaits) {
    const std::string timeouts =
        c.ending == Ending::Watchdog ? "reply=60000,watchdog=" + std::to_string(kWatchdog.count()) : waits;
    const pid_t pid = Start({ModelTags(model, local, c.tags)}, timeouts);
    if (c.ending == Ending::Sigterm || c.ending == Ending::Sighup) {
      EXPECT_TRUE(model.WaitForFault(std::chrono::seconds(20))) << c.what;
      kill(pid, c.ending == Ending::Sigterm ? SIGTERM : SIGHUP);
    }
    return Wait(pid);
  }
  void Check(const InterruptionCase& c, ModelFtpServer& model) {
    model.Stop();
    const auto files = model.Files();
    const auto log = Log();
    std::string shown;
    for (const auto& line : log) shown += line + "\n";
    switch (c.final) {
      case InterruptionCase::Final::Old:
        EXPECT_EQ(Names(files), std::vector<std::string>{"export.csv"}) << c.what << "\n" << shown;
        EXPECT_EQ(files.count("export.csv") ? files.at("export.csv") : "", kOldCopy) << c.what;
        break;
      case InterruptionCase::Final::New:
        EXPECT_EQ(Names(files), std::vector<std::string>{"export.csv"}) << c.what << "\n" << shown;
        EXPECT_TRUE(files.count("export.csv") && files.at("export.csv") == PatternBytes(kFileSize)) << c.what;
        break;
      case InterruptionCase::Final::None: EXPECT_TRUE(files.empty()) << c.what << "\n" << shown; break;
    }
    const auto framed = Framed(log);
    if (!c.lastFramed.empty()) {
      ASSERT_FALSE(framed.empty()) << c.what;
      EXPECT_TRUE(std::regex_match(framed.back(), std::regex(c.lastFramed))) << c.what << "\n" << framed.back();
    }
    if (!c.line.empty()) {
      EXPECT_TRUE(std::any_of(log.begin(), log.end(), [&](const auto& l) { return std::regex_match(l, std::regex(c.line)); }))
          << c.what << "\n" << shown;
    }
  }
};

TEST_F(JobInterruptionTest, AnInterruptionBetweenTwoStepsLeavesTheOldCopyOrTheNewFileAndNothingElse) {
  using Final = InterruptionCase::Final;
  const InterruptionCase cases[] = {
      {"safe replace: the old copy stepped aside, then the connection reset", "[A=1]",
       Interrupted("RNTO", 2, true, Then::Reset, true), Ending::Itself, 0, Final::New, "",
       "T :2:=:=:Upload: Recovered: '" + kPart + "' was renamed to 'export\\.csv' on a new connection"},
      {"safe replace: SIGTERM while the move aside is held", "[A=1]", Interrupted("RNTO", 2, true, Then::Hold, true),
       Ending::Sigterm, 6, Final::New,
       kStop + "; '" + kPart + "' was renamed to 'export\\.csv'; the old copy '" + kBackup +
           "' was deleted from the server",
       ""},
      {"safe replace: the old copy's deletion reset", "[A=1][V=1][R=3]", Interrupted("DELE", 1, false, Then::Reset, true),
       Ending::Itself, 0, Final::New, "",
       "T :2:=:=:Upload: Removed: '" + kBackup + "' was deleted from the server on a new connection"},
      {"SIGTERM while STOR waits for its 150", "[A=1]", Interrupted("STOR", 1, true, Then::Hold), Ending::Sigterm, 6,
       Final::Old, kStop + "; the partial file '" + kPart + "' was deleted from the server", ""},
      {"without a temporary name, SIGHUP while STOR waits for its 150", "", Interrupted("STOR", 1, true, Then::Hold),
       Ending::Sighup, 6, Final::None,
       R"(T :2:=:=:Upload: Err: ended by SIGHUP after \d+ ms; the partial file 'export\.csv' was deleted from the server)",
       ""},
      {"the connection reset during the size check", "[A=1][V=1][R=3]", Interrupted("SIZE", 1, false, Then::Reset),
       Ending::Itself, 0, Final::New, "",
       "T :2:=:=:Upload: Retry 1 of 3 after 1000 ms: asking the size of '" + kPart + "' again"},
      {"SIGTERM during the size check", "[A=1][V=1][R=3]", Interrupted("SIZE", 1, false, Then::Hold), Ending::Sigterm, 6,
       Final::Old, kStop + "; the partial file '" + kPart + "' was deleted from the server", ""},
      {"the watchdog while the rename is held", "[A=1]", Interrupted("RNFR", 1, false, Then::Hold), Ending::Watchdog, 5,
       Final::New,
       R"(T :2:=:=:Upload: Err: ended by the watchdog after 3000 ms; ')" + kPart + R"(' was renamed to 'export\.csv')", ""},
      {"the temporary name refused at once", "[A=1]", Interrupted("STOR", 1, false, Then::Refuse), Ending::Itself, 3,
       Final::Old, R"(T :2:=:=:Upload: Err: 553 Could not create file\.)", ""},
      {"a short copy confirmed, no [V=1]", "[A=1]", {.keepOnlyFirst = 1000}, Ending::Itself, 3, Final::Old,
       "T :2:=:=:Upload: Err: '" + kPart + "' has 1000 octets on the server, 60000 were sent", ""},
      {"a short copy confirmed, retries left", "[A=1][V=1][R=3]", {.keepOnlyFirst = 1000}, Ending::Itself, 0,
       Final::New, "", "T :2:=:=:Upload: Retry 1 of 3: the size differs: resuming at 1000 octets"},
      {"without a temporary name, lost before the first STOR", "[V=1][R=3]", Interrupted("EPSV", 1, false, Then::Reset),
       Ending::Itself, 0, Final::New, "", R"(T :2:=:=:Upload: Retry 1 of 3 after 1000 ms: sending the file again from byte 0)"},
      {"REST taken, then STOR refused as not permitted: the rest appended", "[R=3]",
       {.refuseRestart = true, .dropFirstUploadAfter = 50000}, Ending::Itself, 0, Final::New, "",
       R"(T :2:=:=:Upload: Retry 1 of 3 after 1000 ms: resuming at 50000 octets)", R"(APPE export\.csv)"},
      {"REST taken, then STOR and APPE refused: sent again from byte 0", "[R=3]",
       {.refuseRestart = true, .refuseAppend = true, .dropFirstUploadAfter = 50000}, Ending::Itself, 0, Final::New, "",
       "T :2:=:=:Upload: Retry 1 of 3: the server would not resume: sending the file again from byte 0",
       R"(APPE export\.csv)"},
      {"lost while entering the folder", "[D=out][R=3]", Interrupted("CWD", 1, false, Then::Reset), Ending::Itself, 0,
       Final::New, "", R"(T :2:=:=:Upload: Retry 1 of 3 after 1000 ms: entering the folder '.*' again)"},
      {"REST taken but ignored: the size check's mismatch is what failed", "[A=1][V=1][R=1]",
       {.ignoreRest = true, .dropFirstUploadAfter = 50000}, Ending::Itself, 3, Final::Old,
       "T :2:=:=:Upload: Err: '" + kPart + "' has 10000 octets on the server, 60000 were sent", ""},
  };
  const std::string local = LocalFile("export.csv", kFileSize);
  for (const auto& c : cases) {
    ClearLogs();
    ModelFtpServer model(c.faults, {{"export.csv", kOldCopy}});
    EXPECT_EQ(RunInterrupted(c, model, local), c.status) << c.what;
    Check(c, model);
    const auto commands = model.Commands();
    if (!c.command.empty()) {
      EXPECT_TRUE(std::any_of(commands.begin(), commands.end(),
                              [&](const auto& command) { return std::regex_match(command, std::regex(c.command)); }))
          << c.what;
    }
    if (c.faults.interruption.then == Then::Refuse) {
      EXPECT_TRUE(std::none_of(commands.begin(), commands.end(), [](const auto& command) { return command.rfind("DELE", 0) == 0; }))
          << c.what;
    }
  }
}

// A stalled transfer: the session that sent it gets a short grace, and the fresh connection
// has most of the clean-up's bound.
TEST_F(JobInterruptionTest, AStalledSessionDoesNotEatTheCleanUpBound) {
  ModelFaults faults;
  faults.stallFirstUploadAfter = 30000;
  ModelFtpServer model(faults, {{"export.csv", kOldCopy}});
  const InterruptionCase c{"a stalled upload, then SIGTERM", "[A=1]", faults, Ending::Sigterm, 6,
                           InterruptionCase::Final::Old,
                           kStop + "; the partial file '" + kPart + "' was deleted from the server", ""};
  // Replies may take long here: only the clean-up's own bounds cut the waits short.
  EXPECT_EQ(RunInterrupted(c, model, LocalFile("export.csv", 1000000), "reply=60000,data=60000"), 6);
  EXPECT_LT(took, upload_job::kSessionGrace + std::chrono::seconds(4));
  Check(c, model);
}

// A job killed outright runs no handler: the next job for the same server and user finds its
// journal, finishes its recovery first and says so, then does its own work.
TEST_F(JobInterruptionTest, AJobKilledOutrightIsRecoveredByTheNextOne) {
  ModelFtpServer model(Interrupted("RNTO", 2, true, Then::Hold, true), {{"export.csv", kOldCopy}});
  const pid_t killed = Start({ModelTags(model, LocalFile("export.csv", kFileSize), "[A=1]")});
  ASSERT_TRUE(model.WaitForFault(std::chrono::seconds(20)));
  kill(killed, SIGKILL);
  Wait(killed);
  // Between the two jobs: the old copy aside, the new file under its temporary name.
  EXPECT_EQ(Names(model.Files()), (std::vector<std::string>{"export.csv.<backup>", "export.csv.<part>"}));
  const fs::path journals = programFolder.path() / "Zanth_Upload_Journal";
  ASSERT_EQ(std::distance(fs::directory_iterator(journals), fs::directory_iterator()), 1);

  ClearLogs();
  fs::create_directories(programFolder.path() / "next");
  const fs::path next = programFolder.path() / "next" / "export.csv";
  WriteWholeFile(next, PatternBytes(30000));
  EXPECT_EQ(Run({ModelTags(model, next.string(), "[A=1]")}), 0);
  model.Stop();
  const auto files = model.Files();
  EXPECT_EQ(Names(files), std::vector<std::string>{"export.csv"});
  EXPECT_TRUE(files.count("export.csv") && files.at("export.csv") == PatternBytes(30000));
  const auto log = Log();
  EXPECT_TRUE(std::any_of(log.begin(), log.end(), [](const std::string& line) {
    return std::regex_match(line, std::regex("T :2:=:=:Upload: Recovered: '.*\\.journal': '" + kPart +
                                             "' was renamed to 'export\\.csv'; the old copy '" + kBackup +
                                             "' was deleted from the server"));
  }));
  EXPECT_EQ(std::distance(fs::directory_iterator(journals), fs::directory_iterator()), 0);
}

// Against a real server (pyftpdlib) through a relay that passes one command and holds its
// reply: the server carried the command out, and the recovery finds out what it did.
TEST_F(JobInterruptionTest, AgainstARealServerTheRecoveryAsksWhatAHeldCommandDid) {
  const struct {
    const char* what;
    const char* tags;
    const char* command;
    std::string lastFramed;
    bool newFileInPlace;  // else nothing stays
  } cases[] = {
      {"SIGTERM while the rename's reply is held", "[C=1][A=1]", "RNTO ",
       kStop + "; '" + kPart + "' was renamed to 'export\\.csv'", true},
      {"without a temporary name, SIGTERM while STOR's reply is held", "[C=1]", "STOR ",
       kStop + "; the partial file 'export\\.csv' was deleted from the server", false},
  };
  for (const auto& c : cases) {
    ClearLogs();
    for (const auto& entry : fs::directory_iterator(server->Root() / folder)) fs::remove(entry.path());
    WriteWholeFile(Remote("export.csv"), kOldCopy);
    test_support::TcpRelay relay(server->Port(), test_support::TcpRelay::Fault::Stall, std::string(c.command));
    const pid_t pid = Start({Tags(relay.Address(), LocalFile("export.csv", kFileSize), c.tags)});
    for (int i = 0; i < 2000 && !relay.Struck(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(relay.Struck()) << c.what;
    kill(pid, SIGTERM);
    EXPECT_EQ(Wait(pid), 6) << c.what;
    const auto files = Folder(server->Root() / folder);
    if (c.newFileInPlace) {
      EXPECT_EQ(Names(files), std::vector<std::string>{"export.csv"}) << c.what;
      EXPECT_TRUE(files.count("export.csv") && files.at("export.csv") == PatternBytes(kFileSize)) << c.what;
    } else {
      EXPECT_TRUE(files.empty()) << c.what;
    }
    const auto log = Log();
    const auto framed = Framed(log);
    ASSERT_FALSE(framed.empty()) << c.what;
    std::string shown;
    for (const auto& line : log) shown += line + "\n";
    EXPECT_TRUE(std::regex_match(framed.back(), std::regex(c.lastFramed))) << c.what << "\n" << shown;
  }
}

// proftpd as a site that keeps what it holds (AllowOverwrite off, and its default
// AllowStoreRestart off): no rename over the old copy, no REST before a STOR, no APPE, no STOR
// over a file. A cut (the relay resets the control connection once STOR has passed, before its
// 150) is got over only by sending the file again from byte 0 once the job's own partial file
// is gone; without [A=1] the job cannot tell a file of its own that the server never confirmed
// from one the site keeps, and leaves it (what the server received).
TEST_F(JobInterruptionTest, OnProftpdThatWillNotOverwriteADeliveryEndsWithTheOldCopyOrTheNewFile) {
  if (!test_support::ProftpdServer::Available()) GTEST_SKIP() << "needs root and proftpd (scripts/install-deps.sh)";
  test_support::ProftpdServer proftpd;
  const struct {
    const char* what;
    const char* tags;
    bool oldCopy;
    bool cut;
    int status;
    std::string final;  // what the final name holds afterwards
    std::string line;   // a pattern some line of the log matches
  } cases[] = {
      {"[A=1] over an existing file", "[A=1]", true, false, 0, PatternBytes(kFileSize),
       "T :2:=:=:FTP: ReplaceFTPFile: '" + kPart + "' renamed to 'export\\.csv'"},
      {"[A=1][R=3], cut once STOR has passed", "[A=1][R=3]", true, true, 0, PatternBytes(kFileSize),
       R"(T :2:=:=:Upload: Retry 1 of 3 after 1000 ms: sending the file again from byte 0)"},
      {"[A=1][V=1][R=3], cut once STOR has passed", "[A=1][V=1][R=3]", true, true, 0, PatternBytes(kFileSize),
       "T :2:=:=:Upload: Verified: '" + kPart + "' has 60000 octets on the server"},
      {"[R=3] without an old copy, cut once STOR has passed", "[R=3]", false, true, 3, "",
       R"(T :2:=:=:Upload: Err: 550 export\.csv: Overwrite permission denied)"},
  };
  const std::string local = LocalFile("export.csv", kFileSize);
  for (const auto& c : cases) {
    ClearLogs();
    for (const auto& entry : fs::directory_iterator(proftpd.Root())) fs::remove(entry.path());
    if (c.oldCopy) WriteWholeFile(proftpd.Root() / "export.csv", kOldCopy);
    std::optional<test_support::TcpRelay> relay;
    if (c.cut) relay.emplace(proftpd.Port(), test_support::TcpRelay::Fault::Cut, std::string("STOR "));
    const std::string address = relay ? relay->Address() : proftpd.Address();
    EXPECT_EQ(Run({"[Z=2][S=" + address + "][U=user][P=secret][C=1][F=" + local + "][L=" + logPrefix + "]" + c.tags}),
              c.status)
        << c.what;
    EXPECT_TRUE(!relay || relay->Struck()) << c.what;
    const auto files = Folder(proftpd.Root());
    const auto log = Log();
    std::string shown;
    for (const auto& line : log) shown += line + "\n";
    EXPECT_EQ(Names(files), std::vector<std::string>{"export.csv"}) << c.what << "\n" << shown;
    EXPECT_TRUE(files.count("export.csv") && files.at("export.csv") == c.final) << c.what;
    EXPECT_TRUE(std::any_of(log.begin(), log.end(), [&](const auto& l) { return std::regex_match(l, std::regex(c.line)); }))
        << c.what << "\n" << shown;
  }
}

// The watchdog's time passes while the recovery's new connection logs in, before it has
// entered the delivery's folder: the watchdog's own recovery must not take the login's folder
// for the delivery's (where the job's names are not, so that nothing would seem to be left).
TEST_F(JobInterruptionTest, TheWatchdogDuringTheRecoverysLoginMendsInTheDeliverysFolder) {
  WriteWholeFile(Remote("export.csv"), kOldCopy);
  test_support::TcpRelay relay(server->Port(), test_support::TcpRelay::Fault::Cut, std::string("RNFR "));
  relay.DelayLaterConnections(std::chrono::milliseconds(2500));
  const std::string tags = Tags(relay.Address(), LocalFile("export.csv", kFileSize), "[C=1][A=1]");
  EXPECT_EQ(Run({tags}, "connect=5000,reply=5000,data=5000,watchdog=2000"), 5);
  EXPECT_TRUE(relay.Struck());
  const auto files = Folder(server->Root() / folder);
  const auto log = Log();
  std::string shown;
  for (const auto& line : log) shown += line + "\n";
  EXPECT_EQ(Names(files), std::vector<std::string>{"export.csv"}) << shown;
  EXPECT_TRUE(files.count("export.csv") && files.at("export.csv") == PatternBytes(kFileSize)) << shown;
  const auto framed = Framed(log);
  ASSERT_FALSE(framed.empty()) << shown;
  EXPECT_TRUE(std::regex_match(framed.back(), std::regex(R"(T :2:=:=:Upload: Err: ended by the watchdog after \d+ ms; ')" +
                                                         kPart + R"(' was renamed to 'export\.csv'.*)")))
      << shown;
}

// A request to end that comes while the watchdog's end cleans up asks for what is under way:
// it cuts nothing short. Here it comes as the recovery's new connection logs in (the session
// that sent the file stalled), which the server answers late: the partial file still goes,
// and the job ends as the watchdog's.
TEST_F(JobInterruptionTest, ARequestDuringTheWatchdogsCleanUpCutsNothingShort) {
  ModelFaults faults;
  faults.stallFirstUploadAfter = 30000;
  faults.interruption.verb = "PASS";
  faults.interruption.occurrence = 2;
  faults.interruption.then = Then::Delay;
  faults.interruption.delay = std::chrono::milliseconds(1500);
  ModelFtpServer model(faults, {{"export.csv", kOldCopy}});
  const InterruptionCase c{"SIGTERM during the watchdog's recovery", "[A=1]", faults, Ending::Watchdog, 5,
                           InterruptionCase::Final::Old,
                           R"(T :2:=:=:Upload: Err: ended by the watchdog after \d+ ms; the partial file ')" + kPart +
                               "' was deleted from the server",
                           ""};
  const pid_t pid = Start({ModelTags(model, LocalFile("export.csv", kFileSize), c.tags)},
                          "reply=60000,data=60000,watchdog=" + std::to_string(kWatchdog.count()));
  const auto logins = [&] {
    const auto commands = model.Commands();
    return std::count(commands.begin(), commands.end(), "PASS p");
  };
  for (int i = 0; i < 2000 && logins() < 2; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_EQ(logins(), 2);
  kill(pid, SIGTERM);
  EXPECT_EQ(Wait(pid), c.status);
  Check(c, model);
}
