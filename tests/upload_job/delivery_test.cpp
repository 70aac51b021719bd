// What the job asks beyond plain FTP, over the fake layer: [T=..] and [K=..] for explicit TLS,
// [A=1] for a delivery under a temporary name, [V=1] for the server's size checked.
#include <gtest/gtest.h>

#include "frm_main_fixture.h"
#include "ftp_client/layer/internet_error_codes.h"

using namespace ftp_client;
using namespace ftp_client::layer;
using namespace ftp_client::parse;

using namespace Lib_Tools_Data_Upload;
using namespace diagnostics;
using namespace upload_job;
using test_support::MaskTimes;
using test_support::PatternBytes;

class DeliveryTest : public FrmMainTest {
 protected:
  void SetUp() override {
    FrmMainTest::SetUp();
    fake->remoteFiles["export.csv"] = "an older good copy";
  }
  // Runs the job with the file of `size` bytes and the given extra tags.
  void Run(const std::string& tags, std::size_t size = 1000) {
    window = Window("[Z=3][S=srv][F=" + LocalFile(size) + "]" + tags);
    window->Form_Load();
  }
  std::vector<std::string> Texts() const {
    std::vector<std::string> texts;
    for (const auto& line : MaskTimes(Lines())) {
      if (line.find(":=:=:=") == std::string::npos) texts.push_back(line);
    }
    return texts;
  }
  std::unique_ptr<Frm_Main> window;
};

TEST_F(DeliveryTest, TodaysTagsChangeNothing) {
  Run("");
  EXPECT_EQ(fake->Count("OpenFile export.csv write"), 1);
  EXPECT_EQ(fake->Count("RenameFile"), 0);
  EXPECT_EQ(fake->Count("RemoteFileSize"), 0);
  EXPECT_FALSE(fake->tls.required);
  EXPECT_EQ(Lines().size(), 3u);
}

TEST_F(DeliveryTest, TlsIsAskedForWithTheTrustedCertificates) {
  Run("[T=1][K=/etc/zanth/authority.pem]");
  EXPECT_TRUE(fake->tls.required);
  EXPECT_EQ(fake->tls.trustedCertificates, "/etc/zanth/authority.pem");
  EXPECT_EQ(Texts().front(), "T :3:=:=:FTP: TLS: TLSv1.3 (TEST)");
  auto plain = std::make_shared<test_support::FakeInternetCalls>();
  fake = plain;
  Run("[T=0]");
  EXPECT_FALSE(plain->tls.required);
}

// An opt-in tag whose value is none of its digits could mean anything ("yes" once meant
// plain FTP): the job tries nothing and says why.
TEST_F(DeliveryTest, AnOptInValueTheJobDoesNotKnowStopsItBeforeAnyConnection) {
  for (const std::string tags : {"[T=yes]", "[T=Y]", "[T=true]", "[T=2]", "[T=]", "[A=yes]", "[V=on]"}) {
    ListeLog.Clear();
    fake = std::make_shared<test_support::FakeInternetCalls>();
    ended.clear();
    Run("[L=" + (programFolder.path() / "Upload_").string() + "]" + tags);
    EXPECT_TRUE(fake->calls.empty()) << tags;
    ASSERT_EQ(ended, std::vector<ExitStatus>{ExitStatus::ConnectionFailed}) << tags;
    const std::string tag = tags.substr(0, 3);
    const std::string value = tags.substr(3, tags.size() - 4);
    std::string log;
    for (const auto& entry : std::filesystem::directory_iterator(programFolder.path())) {
      if (entry.path().extension() == ".log") log = test_support::ReadWholeFile(entry.path());
      if (entry.path().extension() == ".log") std::filesystem::remove(entry.path());
    }
    EXPECT_NE(log.find(":3:=:=:Upload: Err: " + tag + value + "] is not understood: " + tag +
                       "..] takes 0 or 1; nothing was attempted\r\n"),
              std::string::npos)
        << log;
  }
}

TEST_F(DeliveryTest, ATemporaryNameIsRenamedOnlyOnceTheFileIsConfirmed) {
  Run("[A=1]");
  EXPECT_EQ(ended, std::vector<ExitStatus>{ExitStatus::Uploaded});
  EXPECT_EQ(fake->Count("OpenFile export.csv.part write"), 1);
  EXPECT_EQ(fake->Count("RenameFile export.csv.part export.csv"), 1);
  EXPECT_EQ(fake->remoteFiles.count("export.csv.part"), 0u);
  EXPECT_EQ(fake->remoteFiles["export.csv"], PatternBytes(1000));
  const auto texts = Texts();
  ASSERT_EQ(texts.size(), 4u);
  EXPECT_EQ(texts[0].rfind("T :3:=:=:Upload: File: ", 0), 0u);
  EXPECT_EQ(texts[1], "T :3:=:=:Upload: Delivered: 'export.csv.part' renamed to 'export.csv'");
  EXPECT_EQ(texts[3], "T :3:=:=:Upload: Size: 1000 octets");
}

TEST_F(DeliveryTest, AFailedDeliveryLeavesTheOldCopyAndNoTemporaryFile) {
  struct Case {
    const char* name;
    std::function<void(test_support::FakeInternetCalls&)> fault;
  } cases[] = {
      {"a write fails", [](auto& f) { f.failWriteNumber = 2; }},
      {"the final reply is a refusal", [](auto& f) {
         f.failing["CloseHandle"] = kErrorExtendedError;
         f.response = "552 Exceeded storage allocation.";
       }},
  };
  for (const auto& c : cases) {
    fake = std::make_shared<test_support::FakeInternetCalls>();
    fake->remoteFiles["export.csv"] = "an older good copy";
    c.fault(*fake);
    ended.clear();
    Run("[A=1]", 60000);
    EXPECT_EQ(ended, std::vector<ExitStatus>{ExitStatus::UploadFailed}) << c.name;
    EXPECT_EQ(fake->remoteFiles["export.csv"], "an older good copy") << c.name;
    EXPECT_EQ(fake->remoteFiles.count("export.csv.part"), 0u) << c.name;
    EXPECT_EQ(fake->Count("RenameFile"), 0) << c.name;
    EXPECT_EQ(fake->Count("DeleteRemoteFile export.csv.part"), 1) << c.name;
  }
}

TEST_F(DeliveryTest, AServerThatWillNotRenameOverAFileHasTheOldOneDeletedFirst) {
  fake->failRenames = 1;
  Run("[A=1]");
  EXPECT_EQ(ended, std::vector<ExitStatus>{ExitStatus::Uploaded});
  EXPECT_EQ(fake->remoteFiles["export.csv"], PatternBytes(1000));
  EXPECT_EQ(Texts()[0], "T :3:=:=:FTP: ReplaceFTPFile: the old 'export.csv' was deleted first");
}

TEST_F(DeliveryTest, AFailedRenameIsAFailedUpload) {
  fake->failing["RenameFile"] = kErrorExtendedError;
  fake->response = "553 Rename refused.";
  Run("[A=1]");
  EXPECT_EQ(ended, std::vector<ExitStatus>{ExitStatus::UploadFailed});
  // The second try, after the old copy went, is the one reported; the whole new copy stays
  // under its temporary name.
  const auto texts = Texts();
  ASSERT_EQ(texts.size(), 3u);
  EXPECT_EQ(texts[0], "T :3:=:=:FTP: ReplaceFTPFile: the old 'export.csv' was deleted first");
  EXPECT_EQ(texts[1], "T :3:=:=:Err: FTP: RenameFTPFile (553 Rename refused.)");
  EXPECT_EQ(texts[2], "T :3:=:=:Upload: Err: 553 Rename refused.");
  EXPECT_EQ(fake->remoteFiles["export.csv.part"], PatternBytes(1000));
}

TEST_F(DeliveryTest, TheServersSizeIsCheckedAgainstTheBytesSent) {
  struct Case {
    std::function<void(test_support::FakeInternetCalls&)> server;
    ExitStatus status;
    std::string line;
  } cases[] = {
      {[](auto&) {}, ExitStatus::Uploaded, "T :3:=:=:Upload: Verified: 'export.csv' has 1000 octets on the server"},
      {[](auto& f) { f.reportedSizes["export.csv"] = 900; }, ExitStatus::UploadFailed,
       "T :3:=:=:Upload: Err: 'export.csv' has 900 octets on the server, 1000 were sent"},
      {[](auto& f) { f.failing["RemoteFileSize"] = kErrorExtendedError; }, ExitStatus::Uploaded,
       "T :3:=:=:Upload: Not verified: the server did not tell the size of 'export.csv'"},
  };
  for (const auto& c : cases) {
    fake = std::make_shared<test_support::FakeInternetCalls>();
    c.server(*fake);
    ended.clear();
    ListeLog.Clear();
    Run("[V=1][A=1]");
    EXPECT_EQ(ended.front(), c.status) << c.line;
    const auto texts = Texts();
    EXPECT_NE(std::find(texts.begin(), texts.end(), c.line), texts.end()) << c.line;
    EXPECT_EQ(fake->Count("RemoteFileSize export.csv"), 1);
  }
}
