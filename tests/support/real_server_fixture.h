#pragma once
// cFTP over the platform's layer against a real server on loopback, each test in a folder
// of its own on that server.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "diagnostics/module_state.h"
#include "ftp_client/cftp.h"
#include "support/diagnostics_fixture.h"
#include "support/ftp_test_server.h"
#include "support/platform_backend.h"
#include "support/temp_dir.h"

namespace test_support {

class RealServerFixture : public DiagnosticsTest {
 protected:
  // Binary transfers in the given mode; the test's folder made on `server`.
  void UseServer(const FtpTestServer& server, bool passive) {
    DiagnosticsTest::SetUp();
    Lib_Tools_Data_Upload::NoZoneMax = 8;
    server_ = &server;
    if (passive) {
      ftp.SetModePassive();
    } else {
      ftp.SetModeActive();
    }
    ftp.SetTransferBinary();
    folder = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    for (char& c : folder) c = c == '/' ? '_' : c;
    std::filesystem::create_directories(server.Root() / folder);
  }
  void TearDown() override {
    ftp.CloseConnection();
    DiagnosticsTest::TearDown();
  }
  bool Connect(const std::string& user = "user", const std::string& password = "secret") {
    return ftp.OpenConnection(2, server_->Address(), user, password);
  }
  std::filesystem::path Remote(const std::string& name) const { return server_->Root() / folder / name; }
  std::vector<std::string> Masked() const { return MaskTimes(Lines()); }

  ftp_client::cFTP ftp{MakePlatformInternetCalls()};
  std::string folder;
  TempDir local;

 private:
  const FtpTestServer* server_ = nullptr;
};

}  // namespace test_support
