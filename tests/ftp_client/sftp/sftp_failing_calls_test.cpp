// Every cFTP operation over the SFTP backend, against sshd, with each of its layer calls made
// to fail in turn, then to throw: the backend's own handles and sessions must come through
// as cleanly as the FTP backends' do.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <ostream>

#include "diagnostics/clock.h"
#include "diagnostics/module_state.h"
#include "diagnostics/trace_log.h"
#include "ftp_client/cftp.h"
#include "ftp_client/sftp/sftp_backend.h"
#include "support/failing_calls_check.h"
#include "support/openssh_server.h"
#include "support/temp_dir.h"
#include "support/test_files.h"

using namespace ftp_client;
using namespace ftp_client::layer;
using namespace Lib_Tools_Data_Upload;
using test_support::FailingInternetCalls;
using test_support::FailureRun;
using test_support::OpenSshServer;
using test_support::PatternBytes;
using test_support::TempDir;
using test_support::WriteWholeFile;
namespace fs = std::filesystem;

namespace {

// One operation to repeat under failures. Its files are put in place by RunWithFailure before each
// run.
struct Scenario {
  const char* name;
  // The operation, on an object connected to the test's folder; true when it succeeded.
  std::function<bool(cFTP&, const TempDir&)> run;
};

// Test names show the scenario, not its bytes.
void PrintTo(const Scenario& scenario, std::ostream* out) { *out << scenario.name; }

std::string Local(const TempDir& dir, const char* name) { return (dir.path() / name).string(); }

bool Upload(cFTP& ftp, const TempDir& dir) {
  std::string local = Local(dir, "large.csv");
  std::string remote = "up.csv";
  std::int32_t size = 0;
  return ftp.FTPUploadFile(2, local, remote, size);
}

// The first entry does nothing of its own, so it covers just connecting, changing folder and
// closing. The others count on remote.bin with 1000 bytes and a.csv on the server, and on
// large.csv in the local folder.
const Scenario kScenarios[] = {
    {"Connect", [](cFTP&, const TempDir&) { return true; }},
    {"ChunkedUpload", Upload},
    {"OneCallPut", [](cFTP& ftp, const TempDir& dir) { return ftp.SimpleFTPPutFile(2, Local(dir, "large.csv"), "put.csv"); }},
    {"OneCallGet", [](cFTP& ftp, const TempDir& dir) { return ftp.SimpleFTPGetFile(2, Local(dir, "got.bin"), "remote.bin"); }},
    {"ChunkedDownload",
     [](cFTP& ftp, const TempDir& dir) {
       std::string local = Local(dir, "down.bin");
       std::string remote = "remote.bin";
       return ftp.FTPDownloadFile(2, local, remote);
     }},
    {"Listing", [](cFTP& ftp, const TempDir&) { return ftp.GetDirectoryListing("*") != nullptr; }},
    {"SizeQuery", [](cFTP& ftp, const TempDir&) { return ftp.GetFTPFileSize(2, "remote.bin") == 1000; }},
    {"MakeAndRemoveFolder",
     [](cFTP& ftp, const TempDir&) { return ftp.CreateFTPDirectory(2, "new") && ftp.RemoveFTPDirectory(2, "new"); }},
    {"RenameAndDelete",
     [](cFTP& ftp, const TempDir&) { return ftp.RenameFTPFile(2, "a.csv", "b.csv") && ftp.DeleteFTPFile(2, "b.csv"); }},
    {"CurrentFolder", [](cFTP& ftp, const TempDir&) { return !ftp.GetFTPDirectory().empty(); }},
};

}  // namespace

class SftpFailingCalls : public ::testing::TestWithParam<Scenario> {
 protected:
  void SetUp() override {
    // A skip in SetUp keeps the test body from running, so the null server is never used.
    if (!OpenSshServer::Available()) GTEST_SKIP() << "needs root, sshd and the test user (scripts/sftp-test-user.sh)";
    server = std::make_unique<OpenSshServer>();
  }

  // Runs the scenario once with the chosen call made to fail or throw, and reports what happened.
  // Module state, files, layer and session are set up anew each time, so that a call number means
  // the same call from one run to the next.
  FailureRun RunWithFailure(const Scenario& scenario, int failingCall, FailingInternetCalls::Mode mode) {
    ResetModuleState();
    NoZoneMax = 8;
    // Waits that go through this clock return at once, which keeps the many repeated runs short.
    diagnostics::Clocks().sleep = [](std::chrono::milliseconds) {};
    // Files from the run before, such as b.csv after a delete that failed, could change the
    // outcome of this one.
    for (const auto& entry : fs::directory_iterator(server->Folder())) fs::remove_all(entry.path());
    WriteWholeFile(server->Folder() / "remote.bin", PatternBytes(1000));
    WriteWholeFile(server->Folder() / "a.csv", "a");
    TempDir dir;
    WriteWholeFile(dir.path() / "large.csv", PatternBytes(60000));
    // Wraps the real SFTP layer. Shared ownership keeps the wrapper alive after the cFTP object is
    // gone, so its counts can still be read.
    auto layer = std::make_shared<FailingInternetCalls>(sftp::MakeSftpInternetCalls(), failingCall, mode);
    FailureRun run;
    {
      cFTP ftp(layer);
      ftp.SetSecurity(SshSettings{server->Fingerprint("ed25519"), "", ""});
      // Each step runs only if the one before succeeded. The folder change must answer true; both
      // false and an empty optional count as failure.
      run.succeeded = ftp.OpenConnection(2, server->Address(), OpenSshServer::User(), OpenSshServer::Password()) &&
                      ftp.SetFTPDirectory(2, server->FolderName()) == std::optional<bool>(true) &&
                      scenario.run(ftp, dir);
      ftp.CloseConnection();
    }
    run.calls = layer->Calls();
    run.failedCall = layer->FailedCall();
    // Read after the cFTP object has been closed and destroyed, so a handle still open here was
    // released by neither.
    run.openHandles = layer->OpenHandles();
    run.traceLines = ListeLog.ListCount();
    ResetModuleState();
    return run;
  }

  // One server serves all the runs of a test; only its folder is emptied between them.
  std::unique_ptr<OpenSshServer> server;
};

TEST_P(SftpFailingCalls, EveryCallFailingOrThrowingInTurnIsHandled) {
  const Scenario& scenario = GetParam();
  // The helper chooses the call number and the mode, and judges each run by the FailureRun it gets
  // back.
  test_support::ExpectEveryFailureHandled(
      [&](int n, FailingInternetCalls::Mode mode) { return RunWithFailure(scenario, n, mode); }, true,
      // Without the host key to check, nothing connects.
      [](const std::string& call, FailingInternetCalls::Mode mode) {
        // Holds only when SetSsh throws; the same call failing without a throw is not singled out.
        return call == "SetSsh" && mode == FailingInternetCalls::Mode::Throw;
      });
}

// The scenario's name becomes part of the test's name, so it must be unique and made of letters,
// digits or underscores, without spaces.
INSTANTIATE_TEST_SUITE_P(Operations, SftpFailingCalls, ::testing::ValuesIn(kScenarios),
                         [](const auto& info) { return std::string(info.param.name); });
