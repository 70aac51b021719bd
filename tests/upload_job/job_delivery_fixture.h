#pragma once
// The built job's delivery against model and scripted servers: the names a server holds,
// the job's temporary ones masked, and the job's tags for a model server.
#include <algorithm>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "job_process_fixture.h"
#include "support/model_ftp_server.h"

using test_support::ModelFaults;
using test_support::ModelFtpServer;

namespace delivery_test {

inline const std::string kOldCopy = "an older good copy";

// The names on a server, the job's temporary ones shown as "<part>" and "<backup>".
inline std::vector<std::string> Names(const std::map<std::string, std::string>& files) {
  static const std::regex part(R"(\.\d+-[0-9a-f]{4}\.part$)");
  static const std::regex backup(R"(\.\d+-[0-9a-f]{4}\.old\.part$)");
  std::vector<std::string> names;
  for (const auto& [name, bytes] : files) {
    names.push_back(std::regex_replace(std::regex_replace(name, backup, ".<backup>"), part, ".<part>"));
  }
  return names;
}

inline bool HasLine(const std::vector<std::string>& log, const std::string& prefix) {
  return std::any_of(log.begin(), log.end(), [&](const std::string& line) { return line.rfind(prefix, 0) == 0; });
}

}  // namespace delivery_test

using namespace delivery_test;

class JobDeliveryTest : public JobProcessTest {
 protected:
  std::string ModelTags(const ModelFtpServer& model, const std::string& local, const std::string& extra) const {
    return "[Z=2][S=" + model.Address() + "][U=u][P=p][C=1][F=" + local + "][L=" + logPrefix + "]" + extra;
  }
  std::map<std::string, std::string> Folder(const fs::path& folder) const {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::directory_iterator(folder)) files[entry.path().filename()] = ReadWholeFile(entry.path());
    return files;
  }
  void ClearLogs() {
    fs::remove_all(programFolder.path() / "logs");
    fs::create_directories(programFolder.path() / "logs");
  }
};
