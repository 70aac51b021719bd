// The report of one log file that the built job wrote, job after job, against real servers:
// delivered, a refused login, a missing folder, a cut upload resumed, the watchdog, a signal.
#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>

#include "job_process_fixture.h"
#include "log_report/block_reader.h"
#include "log_report/log_files.h"
#include "support/model_ftp_server.h"

using test_support::ModelFtpServer;

namespace {

// The CSV rows of a report that the job itself printed, split into cells (no cell of these
// runs holds a comma or a quote).
std::vector<std::vector<std::string>> CsvRows(const std::string& command) {
  // A pipe that won't open yields no rows, which the caller's row count check then catches. The
  // output is read to its end before it is split, so a line cut by the 4096-byte buffer is whole
  // again.
  std::vector<std::vector<std::string>> rows;
  std::FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return rows;
  std::string text;
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) text.append(buffer, n);
  pclose(pipe);
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::vector<std::string> cells;
    std::istringstream in(line);
    // std::getline gives back empty cells in the middle but none after a final comma: "a,,b" makes
    // three cells, "a," only one. The 13 cells expected below therefore rely on the last column,
    // line, being filled.
    for (std::string cell; std::getline(in, cell, ',');) cells.push_back(cell);
    rows.push_back(cells);
  }
  return rows;
}

}  // namespace

// The empty subclass gives these tests a suite name of their own while they keep the server,
// folder and Run helpers of JobProcessTest.
class JobLogReportTest : public JobProcessTest {};

// Six runs share one log prefix, and the report must list them in the order they ran. Each run's
// exit code is checked as it ends (0 delivered, 1 refused, 2 folder, 5 watchdog, 6 signal), so a
// wrong row can be told from a run that went wrong.
TEST_F(JobLogReportTest, EveryRunIsARowWithItsOutcome) {
  const std::string local = LocalFile("export.csv", 1000);
  EXPECT_EQ(Run({Tags(server->Address(), local, "[C=1]")}), 0);
  EXPECT_EQ(Run({"[Z=2][S=" + server->Address() + "][U=user][P=wrong][F=" + local + "][L=" + logPrefix + "]"}), 1);
  EXPECT_EQ(Run({"[Z=3][S=" + server->Address() + "][U=user][P=secret][D=\\missing\\][F=" + local + "][L=" + logPrefix + "]"}), 2);
  {
    FtpTestServer::Options options;
    // The connection drops after 100000 of the 300000 octets, so delivery needs a resumed upload.
    // The row must still show the full 300000 octets, with one retry.
    options.dropFirstUploadAfter = 100000;
    FtpTestServer dropping(options);
    fs::create_directories(dropping.Root() / folder);
    EXPECT_EQ(Run({Tags(dropping.Address(), LocalFile("resumed.csv", 300000), "[C=1][R=2]")}), 0);
  }
  {
    // At 20000 bytes a second, 250000 octets would take about 12.5 s, so the 3000 ms watchdog
    // fires long before the upload or the 60000 ms reply limit ends.
    ModelFtpServer slow({.readBytesPerSecond = 20000}, {});
    EXPECT_EQ(Run({"[Z=2][S=" + slow.Address() + "][U=u][P=p][C=1][F=" + LocalFile("slow.csv", 250000) + "][L=" +
                   logPrefix + "]"},
                  "reply=60000,watchdog=3000"),
              5);
  }
  const pid_t pid = Start({Tags(server->Address(), LocalFile("stopped.csv", 600000), "[C=1][A=1]")});
  // The expected row has a folder but no octets, so the signal must land after the folder change
  // and before the upload is complete. Changing the file size or this pause can break that.
  std::this_thread::sleep_for(std::chrono::milliseconds(800));
  kill(pid, SIGTERM);
  EXPECT_EQ(Wait(pid), 6);

  // Takes the first entry of the logs folder, which is right only while all six runs write to a
  // single file.
  const auto logFile = fs::directory_iterator(programFolder.path() / "logs")->path().string();
  const auto rows = CsvRows("'" + job.string() + "' --report --csv '" + logFile + "'");
  // One header row and six jobs. This has to be an ASSERT because the loop below indexes rows up
  // to 6.
  ASSERT_EQ(rows.size(), 7u);
  // date,start,end,zone,folder,file,octets,duration_ms,outcome,message,retries,log_file,line
  struct Expected {
    std::string zone, folder, fileEnd, octets, outcome, messageStart, retries;
  } expected[] = {
      {"2", "/" + folder, "export.csv", "1000", "delivered", "", "0"},
      {"2", "", "", "", "refused", "Err: FTP: InternetConnect (530 ", "0"},
      {"3", "/missing", "", "", "folder", "Err: FTP: FtpSetCurrentDirectory '/missing' (550 ", "0"},
      {"2", "/" + folder, "resumed.csv", "300000", "delivered", "Upload: Retry 1 of 2 after 1000 ms: resuming at ", "1"},
      {"2", "", "", "", "watchdog", "Upload: Err: ended by the watchdog after 3000 ms", "0"},
      {"2", "/" + folder, "", "", "signal", "Upload: Err: ended by SIGTERM after ", "0"},
  };
  for (std::size_t i = 0; i < std::size(expected); ++i) {
    const auto& row = rows[i + 1];
    const auto& e = expected[i];
    ASSERT_EQ(row.size(), 13u) << i;
    EXPECT_EQ(row[3], e.zone) << i;
    EXPECT_EQ(row[4], e.folder) << i;
    // Compares the end of the path only, since the local folder differs from run to run. The size
    // check comes first to keep the subtraction from wrapping, and an empty fileEnd accepts any
    // path.
    EXPECT_TRUE(row[5].size() >= e.fileEnd.size() && row[5].compare(row[5].size() - e.fileEnd.size(), e.fileEnd.size(), e.fileEnd) == 0)
        << i << ": " << row[5];
    EXPECT_EQ(row[6], e.octets) << i;
    EXPECT_EQ(row[8], e.outcome) << i;
    EXPECT_EQ(row[9].rfind(e.messageStart, 0), 0u) << i << ": " << row[9];
    EXPECT_EQ(row[10], e.retries) << i;
    EXPECT_FALSE(row[1].empty()) << i;
  }
  // The table says the same, with its totals.
  std::FILE* pipe = popen(("'" + job.string() + "' --report '" + logFile + "'").c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string table;
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) table.append(buffer, n);
  EXPECT_EQ(pclose(pipe), 0);
  // 1000 + 300000 = 301000 octets; the four failed jobs add nothing to the sum.
  EXPECT_NE(table.find("6 job(s): 1 watchdog, 1 signal, 1 folder, 1 refused, 2 delivered (301000 octets); 301000 octets sent\n"),
            std::string::npos)
      << table;
}
