#include "upload_job/frm_main.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "diagnostics/module_state.h"
#include "support/diagnostics_fixture.h"
#include "support/fake_internet_calls.h"
#include "support/test_files.h"
#include "support/temp_dir.h"
#include "frm_main_fixture.h"

using namespace ftp_client;
using namespace ftp_client::layer;
using namespace ftp_client::parse;

using namespace Lib_Tools_Data_Upload;
using namespace diagnostics;
using namespace upload_job;
using test_support::FakeInternetCalls;
using test_support::MaskTimes;
using test_support::WriteWholeFile;
namespace fs = std::filesystem;

TEST_F(FrmMainTest, ParameterFileFillsTheFieldsAndIsDeleted) {
  WriteWholeFile(ParameterFile("7"),
                 "[Z=2][s=srv:2121][U=me][P=pw][C=1][D=\\out\\][F=" + LocalFile(10) + "]\r\n[S=ignored]");
  auto window = Window(" |7 ");
  window->Form_Load();
  EXPECT_FALSE(fs::exists(ParameterFile("7")));
  EXPECT_EQ(window->TxtServer, "srv:2121");
  EXPECT_EQ(window->TxtUser, "me");
  EXPECT_EQ(window->TxtPassword, "pw");
  EXPECT_EQ(window->TextDossierCible, "\\out\\");
  EXPECT_EQ(window->TxtFichier, (programFolder.path() / "export.csv").string());
  EXPECT_TRUE(window->OptionCnx.Value(1));
  EXPECT_EQ(NoZoneMax, 8);
  EXPECT_EQ(fake->calls[2], "Connect srv:2121 0 me " + std::to_string(kFlagPassive));
  EXPECT_EQ(fake->Count("SetCurrentFolder /out"), 1);
  EXPECT_EQ(fake->Count("OpenFile export.csv write"), 1);
  EXPECT_EQ(fake->flagsSeen, std::vector<std::uint32_t>{2});  // binary
  EXPECT_EQ(ended, std::vector<ExitStatus>{ExitStatus::Uploaded});
  const auto masked = MaskTimes(Lines());  // no [L=..]: the trace stays in the list
  ASSERT_EQ(masked.size(), 4u);
  EXPECT_EQ(masked[0], "T :2:=:=:FTP: FtpSetCurrentDirectory Ok: '/out'");
  EXPECT_EQ(masked[1], "T :2:=:=:Upload: File: " + window->TxtFichier);
  EXPECT_EQ(masked[3], "T :2:=:=:Upload: Size: 10 octets");
}

// The file for key "a" is a decoy: "|ab" must not be cut down to that key. The server field stays
// empty for it, and the file is still there at the end, whereas a file that is used gets deleted.
TEST_F(FrmMainTest, WithoutAKeyTheCommandLineHoldsTheTags) {
  WriteWholeFile(ParameterFile("a"), "[S=from file]");
  for (const std::string commandLine : {"|", "|ab", "", "[S=direct] [Z=3] [F=]"}) {
    fake->calls.clear();
    auto window = Window(commandLine);
    window->Form_Load();
    EXPECT_EQ(window->TxtServer, commandLine.empty() || commandLine[0] == '|' ? "" : "direct");
    EXPECT_TRUE(window->OptionCnx.Value(0));
    EXPECT_EQ(window->TxtFichier, "");  // "Fichier" is a hint, never a path
    EXPECT_EQ(ended.back(), ExitStatus::NothingToUpload) << commandLine;
    EXPECT_EQ(fake->Count("OpenFile"), 0);
  }
  EXPECT_TRUE(fs::exists(ParameterFile("a")));
}

// [X=..] reaches the layer as read, its password hidden in the trace; a build whose FTP cannot
// go through a proxy stops before connecting, and its SFTP goes on.
TEST_F(FrmMainTest, TheProxyReachesTheLayerUnlessTheBuildsFtpCannotTakeOne) {
  const std::string tags = "[S=srv][P=pw][C=1][F=" + LocalFile(10) + "][X=socks5h://me:pr0xy-pw@proxy:1081]";
  Window(tags)->Form_Load();
  ASSERT_TRUE(fake->proxy);
  EXPECT_EQ(fake->proxy->kind, ProxySettings::Kind::Socks5Hostname);
  EXPECT_EQ(fake->proxy->proxy.host, "proxy");
  EXPECT_EQ(fake->proxy->proxy.port, 1081);
  EXPECT_EQ(fake->proxy->user, "me");
  EXPECT_EQ(fake->proxy->password, "pr0xy-pw");
  EXPECT_EQ(ended, std::vector<ExitStatus>{ExitStatus::Uploaded});
  EXPECT_EQ(MaskTimes(Lines()).front(), "T :0:=:=:FTP: Proxy: socks5h://me@proxy:1081");

  ftpTakesProxies = false;
  for (const std::string protection : {"", "[T=2][H=SHA256:m5J0iCLQN2qng/0FWRfI74HJkm/QrCmkOsKbdvXeyVs]"}) {
    SCOPED_TRACE(protection);
    Lib_Tools_Data_Upload::ListeLog.Clear();
    ended.clear();
    fake = std::make_shared<test_support::FakeInternetCalls>();
    Window(tags + protection)->Form_Load();
    const auto lines = MaskTimes(Lines());
    if (protection.empty()) {
      EXPECT_EQ(ended, std::vector<ExitStatus>{ExitStatus::ConnectionFailed});
      EXPECT_EQ(fake->Count("Connect srv 0  " + std::to_string(kFlagPassive)), 0);
      ASSERT_GE(lines.size(), 2u);
      EXPECT_EQ(lines[1],
                "T :0:=:=:Upload: Err: [X=..] cannot be used by this build: its FTP runs on the platform's Internet "
                "library, which is not given the job's proxy; nothing was attempted");
    } else {
      EXPECT_EQ(ended, std::vector<ExitStatus>{ExitStatus::Uploaded});
    }
    for (const auto& line : lines) EXPECT_EQ(line.find("pr0xy-pw"), std::string::npos) << line;
  }
}

// A server that quotes the logins back: no secret of the line shows, whichever tags hold
// one (a proxy with a login of its own, or none, leaves [P=..] hidden too).
TEST_F(FrmMainTest, NoSecretOfTheLineShowsWhenTheServerQuotesItBack) {
  const std::string password = "s3cret-pw";
  const std::string proxyPassword = "pr0xy-pw";
  const std::string local = LocalFile(10);
  fake->failing["SetCurrentFolder"] = kErrorExtendedError;
  fake->response = "550 neither " + password + " nor " + proxyPassword + " is a folder";
  const struct {
    std::string proxy;
    std::string shown;
  } cases[] = {
      {"", "550 neither **** nor " + proxyPassword + " is a folder"},
      {"[X=socks5h://proxy:1081]", "550 neither **** nor " + proxyPassword + " is a folder"},
      {"[X=socks5h://me:" + proxyPassword + "@proxy:1081]", "550 neither **** nor **** is a folder"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.proxy);
    Lib_Tools_Data_Upload::ListeLog.Clear();
    ended.clear();
    Window("[S=srv][U=me][P=" + password + "][C=1][D=\\out\\][F=" + local + "]" + c.proxy)->Form_Load();
    EXPECT_EQ(ended, std::vector<ExitStatus>{ExitStatus::FolderFailed});
    const std::string refusal = "T :0:=:=:Err: FTP: FtpSetCurrentDirectory '/out' (";
    const auto lines = MaskTimes(Lines());
    const auto line = std::find_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.starts_with(refusal); });
    ASSERT_NE(line, lines.end());
    EXPECT_EQ(*line, refusal + c.shown + ")");
  }
}

// Halves round to the even number: 2.5 gives zone 2 and 3.5 gives 4. Empty text, letters and 40000
// all give 0, while -1 leaves the zone blank. The mode is rounded as well, so 1.4 is passive; 0,
// 2, -1 and an empty value are not.
TEST_F(FrmMainTest, ModeAndZoneNumbers) {
  struct Case {
    const char* line;
    bool passive;
    const char* zonePrefix;
  } cases[] = {
      {"[C=1][Z=2.5]", true, "T :2:"},   {"[C=0][Z=3.5]", false, "T :4:"},
      {"[C=][Z=]", false, "T :0:"},      {"[C=2][Z=abc]", false, "T :0:"},
      {"[C=1.4][Z=40000]", true, "T :0:"}, {"[C=-1][Z=-1]", false, "T : :"},
  };
  // A failing connection ends each case early and still leaves trace lines whose prefix shows the
  // zone.
  fake->failing["Connect"] = kErrorCannotConnect;
  for (const auto& c : cases) {
    ListeLog.Clear();
    fake->calls.clear();
    auto window = Window(c.line);
    window->Form_Load();
    EXPECT_EQ(window->OptionCnx.Value(1), c.passive) << c.line;
    // Server and user are empty here, hence the doubled spaces in the recorded call.
    EXPECT_EQ(fake->calls[2], "Connect  0  " + std::to_string(c.passive ? kFlagPassive : 0)) << c.line;
    ASSERT_FALSE(Lines().empty());
    EXPECT_EQ(MaskTimes(Lines()).back().rfind(c.zonePrefix, 0), 0u) << c.line;
    EXPECT_EQ(ended.back(), ExitStatus::ConnectionFailed);
  }
}

// A prefix made only of spaces counts as none: the trace stays in the list and no log file
// appears.
TEST_F(FrmMainTest, LogPrefixOfSpacesSavesNothing) {
  fake->failing["Connect"] = kErrorCannotConnect;
  auto window = Window("[L=   ]");
  window->Form_Load();
  EXPECT_FALSE(Lines().empty());  // never saved, so never emptied
  EXPECT_TRUE(fs::is_empty(programFolder.path()));
}

// The log's name is the prefix followed by the date and ".log". Once saved, the trace leaves the
// list, the reverse of the test above.
TEST_F(FrmMainTest, LogPrefixAppendsTheTraceAtTheEnd) {
  fake->failing["Connect"] = kErrorCannotConnect;
  const std::string prefix = (programFolder.path() / "Upload_").string();
  auto window = Window("[L=" + prefix + "]");
  window->Form_Load();
  EXPECT_TRUE(Lines().empty());
  const std::string log = test_support::ReadWholeFile(prefix + "20240115.log");
  EXPECT_NE(log.find("===== Upload FTP =====\r\n"), std::string::npos);
}

// Calls ConnectUpload without Form_Load, so SetUp supplies what the load step would have: the zone
// limit of 8 and the FTP object over the fake. The spaces around the server name let a test see
// where it is quoted as typed.
class ConnectUploadTest : public FrmMainTest {
 protected:
  void SetUp() override {
    FrmMainTest::SetUp();
    NoZoneMax = 8;
    window = Window("");
    window->PvTFTP = std::make_unique<cFTP>(fake);
    window->TxtServer = " srv ";
  }
  std::unique_ptr<Frm_Main> window;
};

TEST_F(ConnectUploadTest, SuccessTracesFileDurationAndSize) {
  window->TxtFichier = "  " + LocalFile(1000) + " ";
  milliseconds = 5000;
  // Each pause moves the clock by its own length instead of waiting, so the traced duration is
  // exact: 400 ms of pauses.
  Clocks().sleep = [this](std::chrono::milliseconds pause) { milliseconds += pause.count(); };
  window->ConnectUpload(3);
  const std::vector<std::string> expected = {
      "T :3:=:=:Upload: File: " + (programFolder.path() / "export.csv").string(),
      "T :3:=:=:Upload: Duration: 400 ms", "T :3:=:=:Upload: Size: 1000 octets"};
  EXPECT_EQ(MaskTimes(Lines()), expected);
  EXPECT_EQ(fake->Count("OpenFile export.csv"), 1);
  EXPECT_FALSE(window->PvTFTP->IsOpenConnection());
  EXPECT_EQ(window->Outcome(), ExitStatus::Uploaded);
}

TEST_F(ConnectUploadTest, ConnectionFailureQuotesTheServerUntrimmedAndClosesNothing) {
  fake->failing["Connect"] = kErrorCannotConnect;
  window->ConnectUpload(3);
  const auto masked = MaskTimes(Lines());
  ASSERT_EQ(masked.size(), 6u);
  EXPECT_EQ(masked[4], "T :3:=:=:Upload: Unable to conect to ' srv '");
  // No connection was opened, so there is no handle to close.
  EXPECT_EQ(fake->Count("CloseHandle"), 0);
  EXPECT_EQ(window->Outcome(), ExitStatus::ConnectionFailed);
}

TEST_F(ConnectUploadTest, RefusedFolderStopsBeforeTheUpload) {
  window->TextDossierCible = "\\missing\\";
  window->TxtFichier = LocalFile(10);
  // With the extended error the trace quotes the server's own reply, set on the next line, in
  // place of a numbered message.
  fake->failing["SetCurrentFolder"] = kErrorExtendedError;
  fake->response = "550 No such directory.";
  window->ConnectUpload(3);
  EXPECT_EQ(fake->Count("SetCurrentFolder /missing"), 1);
  // Going on after the refusal would put the file in whatever folder the login started in.
  EXPECT_EQ(fake->Count("OpenFile"), 0);
  EXPECT_EQ(MaskTimes(Lines())[1], "T :3:=:=:Err: FTP: FtpSetCurrentDirectory '/missing' (550 No such directory.)");
  EXPECT_EQ(Lines().size(), 3u);
  EXPECT_FALSE(window->PvTFTP->IsOpenConnection());
  EXPECT_EQ(window->Outcome(), ExitStatus::FolderFailed);
}

TEST_F(ConnectUploadTest, FolderOfSpacesAndNoFileName) {
  window->TextDossierCible = "   ";
  for (const std::string path : {"", "   ", "C:\\exports\\", "/srv/exports/"}) {
    window->TxtFichier = path;
    window->ConnectUpload(3);
    EXPECT_EQ(window->Outcome(), ExitStatus::NothingToUpload) << path;
  }
  EXPECT_EQ(fake->Count("SetCurrentFolder"), 0);
  EXPECT_EQ(fake->Count("OpenFile"), 0);
  EXPECT_TRUE(Lines().empty());
}

TEST_F(ConnectUploadTest, FailedUploadAddsTheCleanedErrorTextOnlyWhenThereIsOne) {
  window->TxtFichier = LocalFile(300);
  // The first write fails, so the layer has an error text to add to the report.
  fake->failWriteNumber = 1;
  window->ConnectUpload(3);
  auto masked = MaskTimes(Lines());
  ASSERT_EQ(masked.size(), 6u);
  EXPECT_EQ(masked[4], "T :3:=:=:Upload: Err: InternetWriteFile Err: 12030 Message: The connection with "
                       "the server was terminated abnormally");
  EXPECT_EQ(window->Outcome(), ExitStatus::UploadFailed);

  // A missing local file records no error text of the layer: its report stands alone.
  ListeLog.Clear();
  auto fresh = std::make_shared<FakeInternetCalls>();
  // A new FTP object over a new fake: the write error recorded above must not turn up in this
  // second report.
  window->PvTFTP = std::make_unique<cFTP>(fresh);
  window->TxtFichier = (programFolder.path() / "gone.csv").string();
  window->ConnectUpload(3);
  masked = MaskTimes(Lines());
  ASSERT_EQ(masked.size(), 3u);
  EXPECT_EQ(masked[1].rfind("T :3:=:=:Err:53 (File not found", 0), 0u);
  EXPECT_EQ(window->Outcome(), ExitStatus::UploadFailed);
}

// The reply's line break becomes a single space, so one error stays one line of the trace.
TEST_F(ConnectUploadTest, ErrorTextWithLineBreaksIsTracedOnOneLine) {
  window->TxtFichier = LocalFile(10);
  fake->failing["OpenFile"] = kErrorExtendedError;
  fake->response = "553-Could not create file.\n553 Quota.";
  window->ConnectUpload(3);
  EXPECT_EQ(MaskTimes(Lines())[4], "T :3:=:=:Upload: Err: 553-Could not create file. 553 Quota.");
}

// The limit itself is still allowed: with the start at 1000, a clock of 1201000 is exactly 1200000
// ms and the job goes on; one millisecond more ends it.
TEST_F(WatchdogTest, EndsTheJobOnlyPastTwentyMinutes) {
  struct Case {
    std::int64_t elapsed;
    bool ends;
  } cases[] = {{0, false}, {1200000, false}, {1200001, true}, {99999999, true}};
  for (const auto& c : cases) {
    auto window = LoadedWindow(1000);
    milliseconds = 1000 + c.elapsed;
    window->Timer_Timer();
    EXPECT_EQ(ended, c.ends ? std::vector<ExitStatus>{ExitStatus::Watchdog} : std::vector<ExitStatus>{})
        << c.elapsed;
    if (c.ends) {
      EXPECT_EQ(MaskTimes(Lines())[1], "T :0:=:=:Upload: Err: ended by the watchdog after 1200000 ms");
      window->Timer_Timer();  // the reference is cleared: it ends the job once
      EXPECT_EQ(ended.size(), 1u);
    }
  }
}

// Were a missing reference read as a start at 0, this clock would be far past the limit and end
// the job.
TEST_F(WatchdogTest, AWindowWhoseLoadStepNeverRanHasNoReference) {
  auto window = Window("");
  milliseconds = 99999999;
  window->Timer_Timer();
  EXPECT_TRUE(ended.empty());
}

// Here the timer is reached through ProcessPendingEvents, not called directly. The second call
// comes 10001 ms after the first; waiting out a full 30 s between ticks would put the end off to
// 1220000 ms.
TEST_F(WatchdogTest, AnEventPointPastTheLimitEndsTheJobWithinThirtySecondsOfTheLastTick) {
  auto window = LoadedWindow(100);
  milliseconds = 100 + 1190000;  // a tick, 10 s before the limit
  window->ProcessPendingEvents();
  EXPECT_TRUE(ended.empty());
  milliseconds = 100 + 1200001;  // the last tick was less than 30 s ago: due all the same
  window->ProcessPendingEvents();
  EXPECT_EQ(ended, std::vector<ExitStatus>{ExitStatus::Watchdog});
}

TEST_F(WatchdogTest, ATickThatFoldsMidJobDoesNotEndIt) {
  // The system's counter passes 2^31 ms during the upload: ZanthGetTickCount folds from
  // 2147483647 back to 1, while the job's own clock runs on.
  // Each pause stands for 20 s, so the timer runs at the event points along the way.
  tick = 2147483647u - 30000u;
  Clocks().sleep = [this](std::chrono::milliseconds) {
    milliseconds += 20000;
    tick += 20000;
  };
  const std::string local = LocalFile(2000);
  auto window = Window("[S=srv][F=" + local + "]");
  window->Form_Load();
  // Without the fold the value would be above two thousand million, so a small one proves the
  // counter did pass it during the job.
  EXPECT_LT(ZanthGetTickCount(), 200000);  // folded back past 2147483647
  EXPECT_EQ(ended, std::vector<ExitStatus>{ExitStatus::Uploaded});
  EXPECT_EQ(fake->remoteFiles["export.csv"], test_support::PatternBytes(2000));
}

TEST_F(WatchdogTest, AFileThatCannotArriveInTimeIsNotStarted) {
  // 300,000 bytes take 13 chunks of 24,576 bytes: 1,300 ms at the throttled rate.
  const std::string local = LocalFile(300000);
  auto window = LoadedWindow(0, "[S=srv][F=" + local + "]");
  // LoadedWindow left Connect failing; it has to work again so that the refusal comes from the
  // time left and not from the connection.
  fake->failing.clear();
  // One millisecond less than the 13 chunks need at 100 ms each.
  milliseconds = 1200000 - 1299;
  window->PvTFTP = std::make_unique<cFTP>(fake);
  window->TxtFichier = local;
  window->ConnectUpload(2);
  EXPECT_EQ(window->Outcome(), ExitStatus::UploadFailed);
  EXPECT_EQ(fake->Count("OpenFile"), 0);
  EXPECT_EQ(MaskTimes(Lines())[1], "T :2:=:=:Upload: Err: " + local +
                                       " cannot arrive before the watchdog: 300000 octets take 1300 ms at "
                                       "the throttled rate, 1299 ms are left");
  ListeLog.Clear();
  // Exactly the 1300 ms needed: a file that just fits is sent.
  milliseconds = 1200000 - 1300;
  window->ConnectUpload(2);
  EXPECT_EQ(window->Outcome(), ExitStatus::Uploaded);
}
