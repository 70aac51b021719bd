#pragma once
// cFTP over the recording fake layer, with the module reset and the clocks fixed.
#include <memory>

#include "ftp_client/cftp.h"
#include "support/diagnostics_fixture.h"
#include "support/fake_internet_calls.h"

namespace test_support {

class FakeFtpTest : public DiagnosticsTest {
 protected:
  void SetUp() override {
    DiagnosticsTest::SetUp();
    Lib_Tools_Data_Upload::NoZoneMax = 8;
  }
  // Connects the object to the fake; clears what connecting recorded.
  void Connect() {
    ASSERT_TRUE(ftp.OpenConnection(2, "server", "user", "secret"));
    fake->calls.clear();
  }
  std::vector<std::string> Masked() const { return MaskTimes(Lines()); }

  std::shared_ptr<FakeInternetCalls> fake = std::make_shared<FakeInternetCalls>();
  cFTP ftp{fake};
};

}  // namespace test_support
