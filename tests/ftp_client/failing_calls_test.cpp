// Every cFTP operation with each of its layer calls made to fail in turn, then to throw: no
// crash, no handle left open, never a success after a failure that decides the outcome, and
// a traced message for every failure.
#include <gtest/gtest.h>

#include <functional>
#include <ostream>

#include "diagnostics/clock.h"
#include "diagnostics/module_state.h"
#include "diagnostics/trace_log.h"
#include "ftp_client/cftp.h"
#include "support/failing_calls_check.h"
#include "support/failing_internet_calls.h"
#include "support/fake_internet_calls.h"
#include "support/ftp_client_fixture.h"
#include "support/test_files.h"
#include "support/temp_dir.h"

using namespace ftp_client;
using namespace ftp_client::layer;
using namespace ftp_client::parse;

using namespace Lib_Tools_Data_Upload;
using namespace diagnostics;
using test_support::FailingInternetCalls;
using test_support::FailureRun;
using test_support::FakeInternetCalls;
using test_support::ListedEntry;
using test_support::PatternBytes;
using test_support::TempDir;
using test_support::WriteWholeFile;

namespace {

// One row of the table: `prepare` fills the fake server and the local folder before connecting,
// and `run` is called once the connection is open.
struct Scenario {
  const char* name;
  std::function<void(FakeInternetCalls&, const TempDir&)> prepare;
  // The operation, on a connected object; true when it succeeded.
  std::function<bool(cFTP&, const TempDir&)> run;
  // False for an operation that must fail even when no call is made to fail, such as uploading a
  // missing local file.
  bool succeedsWhenClean = true;
  bool tls = false;    // the connection requires TLS
  bool proxy = false;  // the connection goes through a proxy
};

// Test names show the scenario, not its bytes.
void PrintTo(const Scenario& scenario, std::ostream* out) { *out << scenario.name; }

std::string Local(const TempDir& dir, const char* name) { return (dir.path() / name).string(); }

void NoPreparation(FakeInternetCalls&, const TempDir&) {}

// The two local files, 1000 and 60000 bytes, give a short and a long chunked upload. The listing
// holds "my_file.bin" and "my file.bin" with sizes 11 and 22, so the SizeQuery row, which expects
// 22, can tell which of them was picked.
void LocalFiles(FakeInternetCalls& fake, const TempDir& dir) {
  WriteWholeFile(dir.path() / "small.csv", PatternBytes(1000));
  WriteWholeFile(dir.path() / "large.csv", PatternBytes(60000));
  fake.remoteFiles["remote.bin"] = PatternBytes(1000);
  fake.listing = {ListedEntry("my_file.bin", 11), ListedEntry("my file.bin", 22), ListedEntry("remote.bin", 1000)};
}

bool Upload(cFTP& ftp, const TempDir& dir, const char* name) {
  std::string local = Local(dir, name);
  std::string remote = "up.csv";
  std::int32_t size = 0;
  return ftp.FTPUploadFile(2, local, remote, size);
}

// The values after `run` are succeedsWhenClean, tls and proxy, in that order. Connect rows simply
// return true, because RunWithFailure has already opened the connection and that is what they
// test.
const Scenario kScenarios[] = {
    {"Connect", NoPreparation, [](cFTP&, const TempDir&) { return true; }},
    {"ConnectWithTls", NoPreparation, [](cFTP&, const TempDir&) { return true; }, true, true},
    {"ConnectThroughAProxy", NoPreparation, [](cFTP&, const TempDir&) { return true; }, true, false, true},
    {"ConnectTwice", NoPreparation, [](cFTP& ftp, const TempDir&) { return ftp.OpenConnection(2, "srv", "u", "p"); }},
    {"FolderChange", NoPreparation,
     [](cFTP& ftp, const TempDir&) { return ftp.SetFTPDirectory(2, "/in") == std::optional<bool>(true); }},
    {"ChunkedUploadSmall", LocalFiles, [](cFTP& ftp, const TempDir& dir) { return Upload(ftp, dir, "small.csv"); }},
    {"ChunkedUploadLarge", LocalFiles, [](cFTP& ftp, const TempDir& dir) { return Upload(ftp, dir, "large.csv"); }},
    {"ChunkedUploadMissingLocalFile", LocalFiles,
     [](cFTP& ftp, const TempDir& dir) { return Upload(ftp, dir, "missing.csv"); }, false},
    {"OneCallPut", LocalFiles,
     [](cFTP& ftp, const TempDir& dir) { return ftp.SimpleFTPPutFile(2, Local(dir, "small.csv"), "put.csv"); }},
    {"OneCallGet", LocalFiles,
     [](cFTP& ftp, const TempDir& dir) { return ftp.SimpleFTPGetFile(2, Local(dir, "got.bin"), "remote.bin"); }},
    {"ChunkedDownload", LocalFiles,
     [](cFTP& ftp, const TempDir& dir) {
       std::string local = Local(dir, "down.bin");
       std::string remote = "remote.bin";
       return ftp.FTPDownloadFile(2, local, remote);
     }},
    {"Listing", LocalFiles, [](cFTP& ftp, const TempDir&) { return ftp.GetDirectoryListing("*") != nullptr; }},
    {"SizeQuery", LocalFiles, [](cFTP& ftp, const TempDir&) { return ftp.GetFTPFileSize(2, "my file.bin") == 22; }},
    {"MakeFolder", NoPreparation, [](cFTP& ftp, const TempDir&) { return ftp.CreateFTPDirectory(2, "new"); }},
    {"RemoveFolder", NoPreparation, [](cFTP& ftp, const TempDir&) { return ftp.RemoveFTPDirectory(2, "old"); }},
    {"Rename", NoPreparation, [](cFTP& ftp, const TempDir&) { return ftp.RenameFTPFile(2, "a.csv", "b.csv"); }},
    {"Delete", NoPreparation, [](cFTP& ftp, const TempDir&) { return ftp.DeleteFTPFile(2, "a.csv"); }},
    {"CurrentFolder", NoPreparation, [](cFTP& ftp, const TempDir&) { return !ftp.GetFTPDirectory().empty(); }},
};

// Plays one scenario from a fresh state with the given layer call failing or throwing, and returns
// what can be judged afterwards: success, number of calls, the call that failed, handles still
// open and lines traced.
FailureRun RunWithFailure(const Scenario& scenario, int failingCall, FailingInternetCalls::Mode mode) {
  ResetModuleState();
  NoZoneMax = 8;
  // Pauses return at once, so the many repeated runs do not add up to real waiting.
  Clocks().sleep = [](std::chrono::milliseconds) {};
  TempDir dir;
  auto fake = std::make_shared<FakeInternetCalls>();
  scenario.prepare(*fake, dir);
  // The failing layer sits between cFTP and the fake, so it sees every call and can count both
  // calls and handles.
  auto layer = std::make_shared<FailingInternetCalls>(fake, failingCall, mode);
  FailureRun outcome;
  {
    // The inner scope destroys the client before OpenHandles is read, so whatever its destructor
    // closes is not counted as left open.
    cFTP ftp(layer);
    ftp.SetTransferBinary();
    if (scenario.tls) ftp.SetSecurity({true, ""});
    // The result is dereferenced at once, so this text has to be one that ReadProxySettings
    // accepts. Like the TLS setting, the proxy must be set before OpenConnection.
    if (scenario.proxy) ftp.SetProxy(*ReadProxySettings("socks5h://proxy:1080"));
    // If connecting fails, the operation is skipped and the run counts as not succeeded.
    outcome.succeeded = ftp.OpenConnection(2, "srv", "u", "p") && scenario.run(ftp, dir);
    // Closing happens even after a failure, and its calls are counted too, so a failure can also
    // be placed in the closing steps.
    ftp.CloseConnection();
  }
  outcome.calls = layer->Calls();
  outcome.failedCall = layer->FailedCall();
  outcome.openHandles = layer->OpenHandles();
  // Has to be read before the reset that follows, which empties the trace.
  outcome.traceLines = ListeLog.ListCount();
  ResetModuleState();
  return outcome;
}

}  // namespace

class FailingCalls : public ::testing::TestWithParam<Scenario> {};

// The helper chooses the call number n and the mode, and each choice is a complete new run, so no
// failure can influence the next.
TEST_P(FailingCalls, EveryCallFailingOrThrowingInTurnIsHandled) {
  const Scenario& scenario = GetParam();
  test_support::ExpectEveryFailureHandled(
      [&](int n, FailingInternetCalls::Mode mode) { return RunWithFailure(scenario, n, mode); },
      scenario.succeedsWhenClean,
      // With TLS required or a proxy to go through, nothing about either may fail unnoticed.
      [&](const std::string& call, FailingInternetCalls::Mode mode) {
        // Throwing from SetTls is singled out in ConnectWithTls but not in Connect, where TLS was
        // not asked for; SetProxy is treated likewise for the proxy row.
        return mode == FailingInternetCalls::Mode::Throw &&
               ((scenario.tls && call == "SetTls") || (scenario.proxy && call == "SetProxy"));
      });
}

// The scenario name becomes part of the test name, so names must be unique and made of letters and
// digits.
INSTANTIATE_TEST_SUITE_P(Operations, FailingCalls, ::testing::ValuesIn(kScenarios),
                         [](const auto& info) { return std::string(info.param.name); });
