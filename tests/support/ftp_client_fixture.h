#pragma once
// cFTP over the recording fake layer, with the module reset and the clocks fixed.
#include <memory>
#include <utility>
#include <vector>

#include "diagnostics/epoch.h"
#include "ftp_client/cftp.h"
#include "support/diagnostics_fixture.h"
#include "support/fake_internet_calls.h"
#include "support/temp_dir.h"

namespace test_support {

using namespace ftp_client;
using namespace ftp_client::layer;
using namespace ftp_client::parse;

// One entry of a listing, as the fake layer delivers it.
inline FindData ListedEntry(const std::string& name, std::uint64_t size, std::uint32_t attributes = 0x80,
                            std::int64_t unixTime = 1705314600) {
  FindData entry;
  entry.cFileName = name;
  entry.nFileSizeLow = static_cast<std::uint32_t>(size);
  entry.nFileSizeHigh = static_cast<std::uint32_t>(size >> 32);
  entry.dwFileAttributes = attributes;
  const auto ticks = static_cast<std::uint64_t>((unixTime + diagnostics::kSecondsFrom1601To1970) *
                                                     diagnostics::kFileTimeTicksPerSecond);
  entry.ftCreationTime = entry.ftLastAccessTime = entry.ftLastWriteTime = {static_cast<std::uint32_t>(ticks),
                                                                           static_cast<std::uint32_t>(ticks >> 32)};
  return entry;
}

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

// The same, counting the pending-events calls and recording the progress events.
class FakeTransferTest : public FakeFtpTest {
 protected:
  using Progress = std::vector<std::pair<std::int32_t, std::int32_t>>;

  void SetUp() override {
    FakeFtpTest::SetUp();
    ftp.SetPendingEventsProcessor([this] { ++events; });
    ftp.SetFileTransferProgressListener(
        [this](std::int32_t current, std::int32_t total) { progress.emplace_back(current, total); });
  }

  // A remote file the fake serves, listed with `listedSize`.
  void ServeRemote(const std::string& name, const std::string& bytes, std::int64_t listedSize = -1) {
    fake->remoteFiles[name] = bytes;
    fake->listing = {ListedEntry(name, listedSize < 0 ? bytes.size() : static_cast<std::uint64_t>(listedSize))};
  }

  TempDir dir;
  int events = 0;
  Progress progress;
};

}  // namespace test_support
