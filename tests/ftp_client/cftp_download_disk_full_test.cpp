// A download onto a disk that fills up (a size limit on this process's files stands in for
// it). POSIX only: it sets a resource limit.
#include <gtest/gtest.h>

#include "diagnostics/module_state.h"
#include "diagnostics/trace_log.h"
#include "support/file_size_limit.h"
#include "support/ftp_client_fixture.h"
#include "support/test_files.h"

using namespace ftp_client;
using namespace ftp_client::layer;
using namespace ftp_client::parse;

using namespace Lib_Tools_Data_Upload;
using namespace diagnostics;
using test_support::FileSizeLimit;
using test_support::PatternBytes;

class DownloadTest : public test_support::FakeTransferTest {};

TEST_F(DownloadTest, ALocalFileThatCannotBeWrittenWholeIsAFailure) {
  struct Case {
    std::size_t size;
    rlim_t limit;
    std::int32_t line;  // where the failure shows: a write on the way, or the close
    int maxReads;       // nothing is read after the failure
  } cases[] = {{300000, 100000, 2150, 600}, {60000, 50000, 2310, 236}};
  Connect();
  for (const auto& c : cases) {
    ListeLog.Clear();
    FTPErrorFlag = false;
    fake->calls.clear();
    ServeRemote("x", PatternBytes(c.size));
    std::string local = (dir.path() / "x").string();
    std::string remote = "x";
    {
      FileSizeLimit limit(c.limit);
      EXPECT_FALSE(ftp.FTPDownloadFile(5, local, remote)) << c.size;
    }
    EXPECT_TRUE(FTPErrorFlag);
    EXPECT_EQ(fake->calls.back().rfind("CloseHandle", 0), 0u);  // the transfer is ended there
    EXPECT_LE(fake->Count("ReadFile"), c.maxReads);
    const auto masked = Masked();
    ASSERT_EQ(masked.size(), 3u) << c.size;
    EXPECT_NE(masked[1].find("(Line: " + std::to_string(c.line) + "))  Source:Cls_FTP Sub:FTPDownloadFile"),
              std::string::npos)
        << masked[1];
    EXPECT_EQ(masked[1].rfind("T : :=:=:Err:61 (Disk full: ", 0), 0u) << masked[1];
  }
}

