// The built job's delivery ([A=1], [V=1], [R=n]) against servers that fail it: what stands
// on the server afterwards is the old good copy or the whole new file, and nothing else.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <regex>
#include <set>

#include "job_delivery_fixture.h"
#include "support/ftp_test_server.h"
#include "support/model_ftp_server.h"
#include "support/scripted_ftp_server.h"

using test_support::ModelFaults;
using test_support::ModelFtpServer;
using test_support::ScriptedConnection;
using test_support::ScriptedFtpServer;

// Whatever goes wrong, the final name holds the old good copy and no temporary file stays;
// a session that cannot be trusted any more is left for a fresh one to clean up with.
TEST_F(JobDeliveryTest, AFailedDeliveryLeavesTheOldCopyAndNothingElse) {
  struct Case {
    const char* what;
    ModelFaults faults;
    const char* removal;  // the log's line of the clean-up
  } cases[] = {
      {"the data connection reset and the server silent", {.dropFirstUploadAfter = 50000, .silentAfterDrop = true},
       "was deleted from the server on a new connection"},
      {"the final reply never sent", {.noFinalReply = true}, "was deleted from the server on a new connection"},
      {"the control connection reset mid-upload", {.dropFirstUploadAfter = 50000, .resetControlOnDrop = true},
       "was deleted from the server on a new connection"},
      {"the data connection reset, the server says so", {.dropFirstUploadAfter = 50000}, "was deleted from the server"},
  };
  const std::string local = LocalFile("export.csv", 200000);
  for (const auto& c : cases) {
    fs::remove_all(programFolder.path() / "logs");
    fs::create_directories(programFolder.path() / "logs");
    ModelFtpServer model(c.faults, {{"export.csv", kOldCopy}});
    EXPECT_EQ(Run({ModelTags(model, local, "[A=1]")}), 3) << c.what;
    model.Stop();
    const auto files = model.Files();
    EXPECT_EQ(Names(files), std::vector<std::string>{"export.csv"}) << c.what;
    EXPECT_EQ(files.at("export.csv"), kOldCopy) << c.what;
    const auto log = Log();
    EXPECT_TRUE(std::any_of(log.begin(), log.end(), [&](const std::string& line) {
      return line.find("T :2:=:=:Upload: Removed: '") == 0 && line.ends_with(c.removal);
    })) << c.what;
  }
}

// A server that will not delete: the log says so, with the server's words.
TEST_F(JobDeliveryTest, ARefusedCleanUpIsSaidWithTheServersReply) {
  ModelFtpServer model({.refuseDelete = true, .dropFirstUploadAfter = 50000}, {{"export.csv", kOldCopy}});
  EXPECT_EQ(Run({ModelTags(model, LocalFile("export.csv", 200000), "[A=1]")}), 3);
  model.Stop();
  EXPECT_EQ(model.Files().at("export.csv"), kOldCopy);
  const auto log = Log();
  EXPECT_TRUE(std::any_of(log.begin(), log.end(), [](const std::string& line) {
    return std::regex_match(line, std::regex(R"(T :2:=:=:Upload: Err: 'export\.csv\.\d+-[0-9a-f]{4}\.part' could not be )"
                                             R"(deleted from the server \(550 Delete operation failed\.\))"));
  }));
}

// A server that will not rename onto an existing file gets a safe replace: the new file
// takes the final name, and nothing else stays.
TEST_F(JobDeliveryTest, AServerThatWillNotRenameOverAFileGetsTheNewFileAndNothingElse) {
  ModelFtpServer model({.renameNeverReplaces = true}, {{"export.csv", kOldCopy}});
  const std::string local = LocalFile("export.csv", 30000);
  EXPECT_EQ(Run({ModelTags(model, local, "[A=1][V=1]")}), 0);
  model.Stop();
  const auto files = model.Files();
  EXPECT_EQ(Names(files), std::vector<std::string>{"export.csv"});
  EXPECT_TRUE(files.at("export.csv") == PatternBytes(30000));
  EXPECT_TRUE(HasLine(Log(), "T :2:=:=:FTP: ReplaceFTPFile: 'export.csv' renamed to 'export.csv."));
}

// With [V=1] the size is checked before the rename: a file the server kept only part of is
// never renamed over the good copy.
TEST_F(JobDeliveryTest, ATruncatedCopyNeverTakesTheFinalName) {
  ModelFtpServer model({.keepOnlyFirst = 1000}, {{"export.csv", kOldCopy}});
  EXPECT_EQ(Run({ModelTags(model, LocalFile("export.csv", 500000), "[A=1][V=1]")}), 3);
  model.Stop();
  EXPECT_EQ(model.Files().at("export.csv"), kOldCopy);
  for (const auto& command : model.Commands()) EXPECT_NE(command.rfind("RNTO", 0), 0u) << command;
}

// Without [A=1], a local file that cannot be read never touches the server: no STOR that
// would empty the server's copy.
TEST_F(JobDeliveryTest, AnUnreadableLocalFileNeverTouchesTheServersCopy) {
  WriteWholeFile(Remote("export.csv"), kOldCopy);
  fs::create_directories(programFolder.path() / "folder" / "export.csv");
  for (const fs::path& local : {programFolder.path() / "missing" / "export.csv", programFolder.path() / "folder" / "export.csv"}) {
    EXPECT_EQ(Run({Tags(server->Address(), local.string(), "[C=1]")}), 3) << local;
    EXPECT_EQ(ReadWholeFile(Remote("export.csv")), kOldCopy) << local;
  }
}

// Two jobs for the same file at the same time: each has a temporary name of its own, the
// last whole upload wins, and neither deletes the other's work.
TEST_F(JobDeliveryTest, TwoJobsForOneTargetLeaveOneWholeFile) {
  fs::create_directories(programFolder.path() / "a");
  fs::create_directories(programFolder.path() / "b");
  WriteWholeFile(programFolder.path() / "a" / "export.csv", PatternBytes(120000));
  WriteWholeFile(programFolder.path() / "b" / "export.csv", PatternBytes(90000));
  WriteWholeFile(Remote("export.csv"), kOldCopy);
  const pid_t a = Start({Tags(server->Address(), (programFolder.path() / "a" / "export.csv").string(), "[C=1][A=1][V=1]")});
  const pid_t b = Start({Tags(server->Address(), (programFolder.path() / "b" / "export.csv").string(), "[C=1][A=1][V=1]")});
  EXPECT_EQ(Wait(a), 0);
  EXPECT_EQ(Wait(b), 0);
  const auto files = Folder(server->Root() / folder);
  EXPECT_EQ(Names(files), std::vector<std::string>{"export.csv"});
  const std::string& final = files.at("export.csv");
  EXPECT_TRUE(final == PatternBytes(120000) || final == PatternBytes(90000));
}

// Many jobs for the same file at the same time, on a server that will not rename over a
// file: each replace may find the final name moved aside or taken again by another job. Every
// job delivers or says why it did not, touches only names of its own, and the final name
// ends up holding one job's whole file, with nothing else beside it.
TEST_F(JobDeliveryTest, ManyJobsForOneTargetOnAServerThatWillNotRenameOverAFile) {
  constexpr int kJobs = 20;
  ModelFtpServer model({.renameNeverReplaces = true}, {{"export.csv", kOldCopy}}, kJobs * 4);
  std::vector<std::string> sent;
  std::vector<pid_t> jobs;
  for (int i = 0; i < kJobs; ++i) {
    const fs::path own = programFolder.path() / ("job" + std::to_string(i));
    fs::create_directories(own / "logs");
    sent.push_back(PatternBytes(20000 + 100 * static_cast<std::size_t>(i)));
    WriteWholeFile(own / "export.csv", sent.back());
    // Twenty jobs start at once on what may be two cores: the race is the test, not the waits.
    jobs.push_back(Start({"[Z=2][S=" + model.Address() + "][U=u][P=p][C=1][F=" + (own / "export.csv").string() +
                          "][L=" + (own / "logs" / "Upload_").string() + "][A=1][V=1]"},
                         "connect=10000,reply=10000,data=10000"));
  }
  for (int i = 0; i < kJobs; ++i) {
    const int status = Wait(jobs[static_cast<std::size_t>(i)]);
    const fs::path logs = programFolder.path() / ("job" + std::to_string(i)) / "logs";
    std::vector<std::string> log;
    for (const auto& entry : fs::directory_iterator(logs)) log = LogLines(ReadWholeFile(entry.path()));
    std::string shown;
    for (const auto& line : log) shown += line + "\n";
    // A final name another job just moved aside is no reason to give up.
    EXPECT_EQ(status, 0) << "job " << i << "\n" << shown;
  }
  model.Stop();
  const auto files = model.Files();
  EXPECT_EQ(Names(files), std::vector<std::string>{"export.csv"});
  EXPECT_TRUE(files.count("export.csv") && std::find(sent.begin(), sent.end(), files.at("export.csv")) != sent.end());
  // A connection belongs to one job: it names no temporary or backup name but that job's own.
  static const std::regex jobName(R"(export\.csv\.(\d+-[0-9a-f]{4})(\.old)?\.part)");
  for (const auto& commands : model.CommandsByConnection()) {
    std::set<std::string> tokens;
    for (const auto& command : commands) {
      std::smatch match;
      if (std::regex_search(command, match, jobName)) tokens.insert(match[1]);
    }
    EXPECT_LE(tokens.size(), 1u) << testing::PrintToString(commands);
  }
}

// [R=n] after a dropped upload: a new connection, and the upload continued where the
// server's copy ends, byte for byte, in both modes.
TEST_F(JobDeliveryTest, ADroppedUploadIsResumedByteForByte) {
  for (const char* mode : {"[C=1]", "[C=0]"}) {
    FtpTestServer::Options options;
    options.dropFirstUploadAfter = 100000;
    FtpTestServer dropping(options);
    fs::create_directories(dropping.Root() / folder);
    WriteWholeFile(dropping.Root() / folder / "export.csv", kOldCopy);
    fs::remove_all(programFolder.path() / "logs");
    fs::create_directories(programFolder.path() / "logs");
    const std::string local = LocalFile("export.csv", 300000);
    EXPECT_EQ(Run({Tags(dropping.Address(), local, std::string(mode) + "[A=1][V=1][R=2]")}), 0) << mode;
    const auto files = Folder(dropping.Root() / folder);
    EXPECT_EQ(Names(files), std::vector<std::string>{"export.csv"}) << mode;
    EXPECT_TRUE(files.at("export.csv") == PatternBytes(300000)) << mode;
    const auto log = Log();
    EXPECT_TRUE(std::any_of(log.begin(), log.end(), [](const std::string& line) {
      return std::regex_match(line, std::regex(R"(T :2:=:=:Upload: Retry 1 of 2 after 1000 ms: resuming at [1-9]\d* octets)"));
    })) << mode << "\n" << ReadWholeFile(fs::directory_iterator(programFolder.path() / "logs")->path());
  }
}

// A server that refuses REST is sent the rest with APPE.
TEST_F(JobDeliveryTest, WithoutRestTheRestIsAppended) {
  ModelFtpServer model({.refuseRest = true, .dropFirstUploadAfter = 50000}, {{"export.csv", kOldCopy}});
  EXPECT_EQ(Run({ModelTags(model, LocalFile("export.csv", 200000), "[A=1][V=1][R=1]")}), 0);
  model.Stop();
  const auto files = model.Files();
  EXPECT_EQ(Names(files), std::vector<std::string>{"export.csv"});
  EXPECT_TRUE(files.at("export.csv") == PatternBytes(200000));
  const auto commands = model.Commands();
  EXPECT_TRUE(std::any_of(commands.begin(), commands.end(), [](const std::string& c) { return c.rfind("APPE ", 0) == 0; }));
}

// The watchdog on a slow link: the transfer is reset (the server stops at once), the
// temporary file deleted, and the job ends within its bound.
TEST_F(JobDeliveryTest, TheWatchdogOnASlowLinkLeavesNothingBehind) {
  constexpr auto kWatchdog = std::chrono::milliseconds(3000);
  ModelFtpServer model({.readBytesPerSecond = 20000}, {{"export.csv", kOldCopy}});
  EXPECT_EQ(Run({ModelTags(model, LocalFile("export.csv", 250000), "[A=1]")},
                "reply=60000,watchdog=" + std::to_string(kWatchdog.count())),
            5);
  EXPECT_LT(took, kWatchdog + kWatchdogCleanupForTests);
  model.Stop();
  EXPECT_EQ(Names(model.Files()), std::vector<std::string>{"export.csv"});
  EXPECT_EQ(model.Files().at("export.csv"), kOldCopy);
  const auto log = Log();
  ASSERT_GE(log.size(), 3u);
  EXPECT_TRUE(std::regex_match(log[log.size() - 3], std::regex(R"(T :2:=:=:Upload: Err: ended by the watchdog after 3000 ms; )"
                                                               R"(the partial file '.*\.part' was deleted from the server)")))
      << log[log.size() - 3];
}

// The server takes the file, then says nothing until well past the job's deadline; the
// watchdog resets the transfer and the file is deleted. Under a temporary name, that name is
// the one deleted.
TEST_F(JobDeliveryTest, TheWatchdogCutsABlockedReplyAndDeletesThePartialFile) {
  constexpr auto kWatchdog = std::chrono::milliseconds(3000);
  const std::string local = LocalFile("export.csv", 300);
  for (const std::string tag : {"", "[A=1]"}) {
    fs::remove_all(programFolder.path() / "logs");
    fs::create_directories(programFolder.path() / "logs");
    const auto removes = [](ScriptedConnection& c) {
      if (c.AnswerUntil("DELE").empty()) return;
      c.Reply("250 File removed.");
      c.AnswerUntil("QUIT");
    };
    // The job may have closed its connection before its watchdog looks (the wait for the reply
    // ended at the same deadline): the file is then deleted on a new connection.
    ScriptedFtpServer scripted(std::vector<ScriptedFtpServer::Script>{
        [&](ScriptedConnection& c) {
          c.Login();
          if (!c.ServeStore()) return;
          std::this_thread::sleep_for(kWatchdog + std::chrono::milliseconds(1000));
          c.Reply("226 Transfer complete.");
          removes(c);
        },
        [&](ScriptedConnection& c) {
          c.Login();
          removes(c);
        }});
    const int status =
        Run({"[Z=2][S=" + scripted.Address() + "][U=u][P=p][C=1]" + tag + "[F=" + local + "][L=" + logPrefix + "]"},
            "reply=60000,watchdog=" + std::to_string(kWatchdog.count()));
    EXPECT_EQ(status, 5) << tag;
    EXPECT_LT(took, kWatchdog + kWatchdogCleanupForTests) << tag;
    const auto commands = scripted.Commands();
    const auto stored = std::find_if(commands.begin(), commands.end(), [](const auto& c) { return c.rfind("STOR ", 0) == 0; });
    ASSERT_NE(stored, commands.end()) << tag;
    const std::string sent = stored->substr(5);
    EXPECT_EQ(Names({{sent, ""}}), std::vector<std::string>{tag.empty() ? "export.csv" : "export.csv.<part>"});
    const auto log = Log();
    ASSERT_GE(log.size(), 3u) << tag;
    // The wait for the reply may end at the deadline just before the watchdog looks: then the
    // failed delivery's own recovery deletes the file, and the watchdog finds nothing left.
    const std::string deleted = "the partial file '" + sent + "' was deleted from the server";
    const std::string watchdog = "T :2:=:=:Upload: Err: ended by the watchdog after 3000 ms";
    EXPECT_TRUE(log[log.size() - 3] == watchdog + "; " + deleted ||
                (log[log.size() - 3] == watchdog && HasLine(log, "T :2:=:=:Upload: Removed: '" + sent + "' was deleted")))
        << tag << "\n" << log[log.size() - 3];
    EXPECT_NE(std::find(commands.begin(), commands.end(), "DELE " + sent), commands.end()) << tag;
    for (const auto& command : commands) EXPECT_NE(command.rfind("RNFR", 0), 0u) << tag;
  }
}

TEST_F(JobDeliveryTest, ATemporaryNameLeavesOnlyTheFinalFileOrTheOldOne) {
  WriteWholeFile(Remote("export.csv"), kOldCopy);
  const std::string good = LocalFile("export.csv", 30000);
  EXPECT_EQ(Run({Tags(server->Address(), good, "[C=1][A=1]")}), 0);
  EXPECT_TRUE(ReadWholeFile(Remote("export.csv")) == PatternBytes(30000));
  EXPECT_EQ(Names(Folder(server->Root() / folder)), std::vector<std::string>{"export.csv"});
  EXPECT_TRUE(HasLine(Log(), "T :2:=:=:Upload: Delivered: 'export.csv."));

  // A local "file" that cannot be read: the old copy stays, nothing else is left.
  WriteWholeFile(Remote("export.csv"), kOldCopy);
  fs::create_directories(programFolder.path() / "unreadable" / "export.csv");
  EXPECT_EQ(Run({Tags(server->Address(), (programFolder.path() / "unreadable" / "export.csv").string(), "[A=1]")}), 3);
  EXPECT_EQ(ReadWholeFile(Remote("export.csv")), kOldCopy);
  EXPECT_EQ(Names(Folder(server->Root() / folder)), std::vector<std::string>{"export.csv"});
}

TEST_F(JobDeliveryTest, ATemporaryNameRefusedAtTheEndIsDeletedAndNeverRenamed) {
  ScriptedFtpServer scripted([](ScriptedConnection& c) {
    c.Login();
    if (!c.ServeStore()) return;
    c.Reply("552 Exceeded storage allocation.");
    c.AnswerUntil("QUIT");
  });
  const std::string local = LocalFile("export.csv", 300);
  EXPECT_EQ(Run({"[Z=2][S=" + scripted.Address() + "][U=u][P=p][C=1][A=1][F=" + local + "][L=" + logPrefix + "]"}), 3);
  std::vector<std::string> files;
  for (const auto& command : scripted.Commands()) {
    for (const std::string verb : {"STOR ", "DELE ", "RNFR ", "RNTO "}) {
      if (command.rfind(verb, 0) == 0) files.push_back(verb + Names({{command.substr(5), ""}}).front());
    }
  }
  EXPECT_EQ(files, (std::vector<std::string>{"STOR export.csv.<part>", "DELE export.csv.<part>"}));
}

TEST_F(JobDeliveryTest, ASizeThatDiffersFromWhatWasSentIsAFailedUpload) {
  ScriptedFtpServer scripted([](ScriptedConnection& c) {
    c.Login();
    if (!c.ServeStore()) return;
    c.Reply("226 Transfer complete.");
    if (c.AnswerUntil("SIZE").empty()) return;
    c.Reply("213 5");
    c.AnswerUntil("QUIT");
  });
  const std::string local = LocalFile("export.csv", 300);
  EXPECT_EQ(Run({"[Z=2][S=" + scripted.Address() + "][U=u][P=p][C=1][V=1][F=" + local + "][L=" + logPrefix + "]"}), 3);
  const std::vector<std::string> expected = {"T :2:=:=:Upload: Err: 'export.csv' has 5 octets on the server, 300 were sent"};
  EXPECT_EQ(Messages(Log()), expected);
}
