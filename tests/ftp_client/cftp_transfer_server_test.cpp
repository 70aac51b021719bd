// Listing, size queries and downloads against a real server in both modes, with and
// without the machine-readable listing; and a download whose connection drops.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include <filesystem>
#include <memory>
#include <thread>

#include "diagnostics/module_state.h"
#include "ftp_client/cftp.h"
#include "ftp_client/ftp/ftp_internet_calls.h"
#include "support/ftp_test_server.h"
#include "support/real_server_fixture.h"
#include "support/scripted_ftp_server.h"

using namespace ftp_client;
using namespace ftp_client::layer;
using namespace ftp_client::parse;
using namespace ftp_client::ftp;
using namespace dir_listing;

using namespace Lib_Tools_Data_Upload;
using namespace diagnostics;
using test_support::FtpTestServer;
using test_support::MaskTimes;
using test_support::PatternBytes;
using test_support::ReadWholeFile;
using test_support::WriteWholeFile;
namespace fs = std::filesystem;

namespace {

// One combination of data connection mode and listing format; the suite runs each test for all
// four.
struct Setting {
  bool passive;
  bool machineListing;
};

// gtest needs unique names made of letters, digits or underscores; {true, false} gives
// "PassiveList".
std::string SettingName(const ::testing::TestParamInfo<Setting>& info) {
  return std::string(info.param.passive ? "Passive" : "Active") + (info.param.machineListing ? "Mlsd" : "List");
}

// Five days ago, to the minute: recent enough for LIST to show the time, which it shows
// without seconds.
const std::time_t kStored = (std::time(nullptr) - 5 * 86400) / 60 * 60;
// 25569 is the number of days from 1899-12-30 to 1970-01-01, so a Unix time of 43200 would become
// 25569.5.
const double kStoredDate = static_cast<double>(kStored) / 86400.0 + 25569.0;  // days since 1899-12-30

}  // namespace

class TransferServerTest : public test_support::RealServerFixture, public ::testing::WithParamInterface<Setting> {
 protected:
  // Both servers are started once and shared by all four settings, because starting one per test
  // would be slow. Slot 0 offers the machine-readable listing and slot 1 does not, which is the
  // order Server() relies on.
  static void SetUpTestSuite() {
    servers[0] = std::make_unique<FtpTestServer>();
    FtpTestServer::Options listOnly;
    listOnly.noMachineListing = true;
    servers[1] = std::make_unique<FtpTestServer>(listOnly);
  }
  static void TearDownTestSuite() {
    servers[0].reset();
    servers[1].reset();
  }
  FtpTestServer& Server() const { return *servers[GetParam().machineListing ? 0 : 1]; }

  // The zone is fixed before connecting, since LIST times carry no zone and would otherwise be
  // open to the machine's own. Mode and listener are also set first, because the mode is taken
  // when the connection opens.
  void SetUp() override {
    setenv("TZ", "UTC", 1);
    tzset();
    UseServer(Server(), GetParam().passive);
    ftp.SetFileTransferProgressListener(
        [this](std::int32_t current, std::int32_t total) { progress.emplace_back(current, total); });
    ASSERT_TRUE(Connect());
    ASSERT_EQ(ftp.SetFTPDirectory(2, folder), std::optional<bool>(true));
    // Drops whatever connecting traced, so that a test can expect an empty log from its own calls.
    ListeLog.Clear();
  }
  void TearDown() override {
    RealServerFixture::TearDown();
    unsetenv("TZ");
    tzset();
  }
  // Writes straight into the server's folder, bypassing the client, and sets the modification time
  // so the listed date is known in advance.
  void Put(const std::string& name, const std::string& bytes) {
    WriteWholeFile(Remote(name), bytes);
    const utimbuf times{kStored, kStored};
    utime(Remote(name).c_str(), &times);
  }

  static std::unique_ptr<FtpTestServer> servers[2];
  std::vector<std::pair<std::int32_t, std::int32_t>> progress;
};

// A static array member that is not inline needs this one definition outside the class.
std::unique_ptr<FtpTestServer> TransferServerTest::servers[2];

INSTANTIATE_TEST_SUITE_P(Settings, TransferServerTest,
                         ::testing::Values(Setting{true, true}, Setting{false, true}, Setting{true, false},
                                           Setting{false, false}),
                         SettingName);

TEST_P(TransferServerTest, ListsAFolderOfThreeEntries) {
  Put("alpha.csv", PatternBytes(10));
  Put("beta file.txt", PatternBytes(2000));
  fs::create_directories(Remote("sub"));
  const auto list = ftp.GetDirectoryListing("*");
  ASSERT_TRUE(list);
  EXPECT_EQ(list, ftp.Directory());
  ASSERT_EQ(list->Count(), 3);
  std::map<std::string, cDirList::Entry> byName;
  for (const auto& item : *list) byName[item->Filename] = item;
  ASSERT_EQ(byName.count("alpha.csv"), 1u);
  ASSERT_EQ(byName.count("beta file.txt"), 1u);
  ASSERT_EQ(byName.count("sub"), 1u);
  EXPECT_EQ(byName["alpha.csv"]->FileSize, 10);
  EXPECT_EQ(byName["beta file.txt"]->FileSize, 2000);
  EXPECT_TRUE(byName["sub"]->Directory);
  EXPECT_FALSE(byName["alpha.csv"]->Directory);
  EXPECT_TRUE(byName["alpha.csv"]->Normal);
  // The tolerance of 1e-7 day is about 0.009 seconds: it absorbs floating-point rounding, but a
  // date wrong by one second fails.
  EXPECT_NEAR(byName["alpha.csv"]->LastWriteTime, kStoredDate, 1e-7);
  EXPECT_TRUE(Lines().empty());

  const auto csv = ftp.GetDirectoryListing("*.csv");
  ASSERT_TRUE(csv);
  EXPECT_EQ(csv->Count(), 1);
  EXPECT_EQ(list->Count(), 3);  // the first listing is left as it was
  EXPECT_EQ(ftp.GetDirectoryListing("*.none"), nullptr);
  // No match returns null, but Directory() is then an empty list, not the result of the earlier
  // "*.csv" query.
  EXPECT_EQ(ftp.Directory()->Count(), 0);
  const auto withFolder = ftp.GetDirectoryListing("/" + folder + "/*.txt");
  ASSERT_TRUE(withFolder);
  // Item counts from 1, and this is the single .txt file in the folder.
  EXPECT_EQ(withFolder->Item(1)->Filename, "beta file.txt");
  EXPECT_FALSE(FTPErrorFlag);
}

TEST_P(TransferServerTest, SizeQueries) {
  Put("my file.txt", PatternBytes(22));
  Put("my_file.txt", PatternBytes(11));
  Put("empty.txt", "");
  // The names differ in a space against an underscore, and the sizes differ too, so matching the
  // wrong file shows up as a wrong number.
  EXPECT_EQ(ftp.GetFTPFileSize(2, "my file.txt"), 22);
  EXPECT_EQ(ftp.GetFTPFileSize(2, "my_file.txt"), 11);
  EXPECT_EQ(ftp.GetFTPFileSize(2, "empty.txt"), 0);
  // -1 separates a missing file from an empty one, which gives 0. Neither outcome is traced or
  // sets the error flag.
  EXPECT_EQ(ftp.GetFTPFileSize(2, "missing.txt"), -1);
  EXPECT_TRUE(Lines().empty());
  EXPECT_FALSE(FTPErrorFlag);
}

TEST_P(TransferServerTest, DownloadsArriveByteForByte) {
  for (const std::size_t size : {100u, 512u, 1000u, 300000u}) {
    progress.clear();
    Put("data.bin", PatternBytes(size));
    std::string target = (local.path() / "data.bin").string();
    std::string remote = "data.bin";
    ASSERT_TRUE(ftp.FTPDownloadFile(2, target, remote)) << size << " " << ftp.GetLastErrorMessage();
    EXPECT_EQ(ReadWholeFile(target), PatternBytes(size)) << size;
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.back(), std::make_pair(static_cast<std::int32_t>(size), static_cast<std::int32_t>(size)));
    // There is one report per 256-byte chunk, and an exact multiple gets one more that repeats the
    // total: 100 gives 1, 512 gives 3 (256, 512, 512), 1000 gives 4 and 300000 gives 1172.
    EXPECT_EQ(progress.size(), size / 256 + 1);
  }
  Put("empty.bin", "");
  std::string target = (local.path() / "empty.bin").string();
  std::string remote = "empty.bin";
  // A remote file of zero bytes counts as a failed download: no local file is made, and nothing is
  // traced.
  EXPECT_FALSE(ftp.FTPDownloadFile(2, target, remote));
  EXPECT_FALSE(fs::exists(target));
  EXPECT_TRUE(Lines().empty());
}

TEST_P(TransferServerTest, SimpleGetReplacesTheTargetOnlyWhenTheTransferSucceeds) {
  Put("r.bin", PatternBytes(70000));
  const std::string target = (local.path() / "l.bin").string();
  WriteWholeFile(target, "old content that is longer than nothing");
  ASSERT_TRUE(ftp.SimpleFTPGetFile(2, target, "r.bin"));
  EXPECT_EQ(ReadWholeFile(target), PatternBytes(70000));
  EXPECT_FALSE(ftp.SimpleFTPGetFile(2, target, "missing.bin"));
  EXPECT_EQ(ReadWholeFile(target), PatternBytes(70000));
  // Counts the entries in the local folder; a leftover partial or temporary file from the failed
  // get would make it 2.
  EXPECT_EQ(std::distance(fs::directory_iterator(local.path()), fs::directory_iterator()), 1);
  const auto masked = MaskTimes(Lines());
  ASSERT_EQ(masked.size(), 4u);
  // rfind with position 0 can match at the very start alone, so this is a prefix test that leaves
  // the server's wording after 550 open.
  EXPECT_EQ(masked[2].rfind("T :2:=:=:Err: FTP: SimpleFtpGetFile '" + target + "' / 'missing.bin'(550 ", 0), 0u)
      << masked[2];
}

TEST(DroppedDownload, KeepsWhatArrivedAndSaysWhy) {
  // Without a fixture, this test has to clear the shared module state itself, here and again at
  // the end.
  ResetModuleState();
  NoZoneMax = 8;
  test_support::ScriptedFtpServer server([](test_support::ScriptedConnection& c) {
    c.Login();
    c.OfferPassive();
    if (c.AnswerUntil("LIST").empty()) return;
    c.Reply("150 listing");
    {
      // The inner block ends the listing's data connection before the 226 reply, since closing it
      // is what marks the end of the data.
      auto data = c.AcceptData();
      // The listing announces 1000 bytes while 512 are sent below, so the client still expects
      // more when the connection drops.
      const std::string line = "-rw-r--r--   1 u g   1000 Jan 15  2024 f.bin\r\n";
      data.SendAll(line);
    }
    c.Reply("226 done");
    auto data = c.StartRetrieve();
    if (!data) return;
    const std::string bytes = PatternBytes(512);
    data->SendAll(bytes);
    // Let the client take both chunks, then drop everything at once.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    // An orderly close would look to the client like the end of the file; the reset makes its next
    // read fail instead.
    data->ResetOnClose();
    data->Close();
    c.Abort();
  });
  cFTP ftp(std::make_shared<FtpInternetCalls>(InternetTimeouts{std::chrono::milliseconds(2000),
                                                                std::chrono::milliseconds(2000),
                                                                std::chrono::milliseconds(2000)}));
  ftp.SetModePassive();
  ASSERT_TRUE(ftp.OpenConnection(2, server.Address(), "u", "p"));
  test_support::TempDir dir;
  std::string target = (dir.path() / "f.bin").string();
  std::string remote = "f.bin";
  EXPECT_FALSE(ftp.FTPDownloadFile(2, target, remote));
  // Both 256-byte chunks received before the drop stay on disk, although the download returns
  // false. A caller must therefore go by the result and not by whether the file exists.
  EXPECT_EQ(ReadWholeFile(target), PatternBytes(512));
  const auto masked = MaskTimes(ListeLog.Snapshot());
  ASSERT_EQ(masked.size(), 3u);
  EXPECT_EQ(masked[1], "T :2:=:=:Err: FTP: InternetReadFile (InternetReadFile Err: 12030 Message: The "
                       "connection with the server was terminated abnormally)");
  ftp.CloseConnection();
  ResetModuleState();
}
