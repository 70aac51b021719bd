#pragma once
// A scripted FTP server that keeps its files in memory and answers what a job asks (login,
// folders, passive STOR and APPE with REST, SIZE, RNFR and RNTO, DELE), with the faults a
// real server will not show on demand: a refused rename onto an existing file, a refused
// DELE, an upload dropped part-way, a final reply never sent, REST refused, a slow reader.
// Each connection the client makes is served on its own; the files are shared.
#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "support/scripted_ftp_server.h"

namespace test_support {

struct ModelFaults {
  bool renameNeverReplaces = false;  // RNTO onto an existing name: 553
  bool refuseDelete = false;         // DELE: 550
  bool refuseRest = false;           // REST: 502
  // The first upload's data connection is reset after this many bytes (0: never); the
  // server then says 426, or nothing at all with silentAfterDrop (its reply stays owed).
  std::size_t dropFirstUploadAfter = 0;
  bool silentAfterDrop = false;
  bool resetControlOnDrop = false;   // the control connection is reset too
  bool noFinalReply = false;         // the first upload is taken whole, and never confirmed
  // The first upload is read whole and confirmed, but only this many bytes are kept (0: all).
  std::size_t keepOnlyFirst = 0;
  std::size_t readBytesPerSecond = 0;  // how fast uploads are read; 0: at once
};

class ModelFtpServer {
 public:
  ModelFtpServer(const ModelFaults& faults, std::map<std::string, std::string> files, int connections = 4);

  std::string Address() const { return server_->Address(); }
  std::map<std::string, std::string> Files() const;
  std::vector<std::string> Commands() const { return server_ ? server_->Commands() : commands_; }
  // Ends every connection's script (call before reading what the server holds at the end).
  void Stop() {
    commands_ = server_->Commands();
    server_.reset();
  }

 private:
  struct State;
  void Serve(ScriptedConnection& c);

  std::shared_ptr<State> state_;
  std::unique_ptr<ScriptedFtpServer> server_;
  std::vector<std::string> commands_;  // once stopped
};

}  // namespace test_support
