#pragma once
// The window over the fake layer, with a program folder of its own; ending the process is
// only recorded.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "diagnostics/trace_log.h"
#include "ftp_client/layer/internet_error_codes.h"
#include "support/diagnostics_fixture.h"
#include "support/fake_internet_calls.h"
#include "support/temp_dir.h"
#include "support/test_files.h"
#include "upload_job/frm_main.h"

using namespace ftp_client::layer;

class FrmMainTest : public test_support::DiagnosticsTest {
 protected:
  // A window over the fake layer; ending the process is only recorded.
  std::unique_ptr<upload_job::Frm_Main> Window(const std::string& commandLine,
                                               std::chrono::milliseconds watchdog = upload_job::kWatchdogLimit) {
    upload_job::FrmMainEnvironment environment;
    environment.commandLine = commandLine;
    environment.watchdogLimit = watchdog;
    environment.programFolder = programFolder.path().string();
    environment.endProcess = [this](upload_job::ExitStatus status) { ended.push_back(status); };
    environment.internetCallsFor = [fake = fake](upload_job::Transport) { return fake; };
    environment.ftpTakesProxies = ftpTakesProxies;
    return std::make_unique<upload_job::Frm_Main>(std::move(environment));
  }
  std::string ParameterFile(const std::string& key) const {
    return (programFolder.path() / ("Zanth_Tools_Data_Upload_" + key + ".txt")).string();
  }
  std::string LocalFile(std::size_t size) {
    const auto path = (programFolder.path() / "export.csv").string();
    test_support::WriteWholeFile(path, test_support::PatternBytes(size));
    return path;
  }

  test_support::TempDir programFolder;
  std::shared_ptr<test_support::FakeInternetCalls> fake = std::make_shared<test_support::FakeInternetCalls>();
  std::vector<upload_job::ExitStatus> ended;
  bool ftpTakesProxies = true;  // as the build's FTP backend says
};

class WatchdogTest : public FrmMainTest {
 protected:
  // A window whose load step ran (and failed to connect), its watchdog counting from `start`.
  std::unique_ptr<upload_job::Frm_Main> LoadedWindow(std::int64_t start, const std::string& commandLine = "") {
    milliseconds = start;
    fake->failing["Connect"] = kErrorCannotConnect;
    auto window = Window(commandLine);
    window->Form_Load();
    ended.clear();
    Lib_Tools_Data_Upload::ListeLog.Clear();
    return window;
  }
};

