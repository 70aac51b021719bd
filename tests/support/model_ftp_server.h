#pragma once
// A scripted FTP server that keeps its files in memory and answers what a job asks (login,
// folders, passive STOR and APPE with REST, SIZE, RNFR and RNTO, DELE), with the faults a
// real server will not show on demand: a refused rename onto an existing file, a refused
// DELE, an upload dropped part-way, a final reply never sent, REST refused, a slow reader.
// Each connection the client makes is served on its own; the files are shared.
#include <chrono>
#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "support/scripted_ftp_server.h"

namespace test_support {

// One command met by a fault: its nth occurrence (counted over every connection) is held
// without a reply until the client leaves, answered by a reset of the control connection,
// refused with `refusal`, or answered as usual only after `delay`. With `applied` the command
// takes effect first (a STOR makes its file, empty; a rename or a deletion is done).
struct ModelInterruption {
  enum class Then { Hold, Reset, Refuse, Delay };
  std::string verb;  // "STOR", "RNTO", "SIZE" ...; empty: none
  int occurrence = 1;
  bool applied = false;
  Then then = Then::Hold;
  std::string refusal = "553 Could not create file.";
  std::chrono::milliseconds delay{0};
};

struct ModelFaults {
  bool renameNeverReplaces = false;  // RNTO onto an existing name: 553
  bool refuseDelete = false;         // DELE: 550
  bool refuseRest = false;           // REST: 502
  bool refuseRestart = false;        // REST taken, then a STOR after it: 451 Restart not permitted
  bool refuseAppend = false;         // APPE: 550
  bool ignoreRest = false;           // REST taken (350), and a STOR after it writes from byte 0
  // The first upload's data connection is reset after this many bytes (0: never); the
  // server then says 426, or nothing at all with silentAfterDrop (its reply stays owed).
  std::size_t dropFirstUploadAfter = 0;
  bool silentAfterDrop = false;
  bool resetControlOnDrop = false;   // the control connection is reset too
  bool noFinalReply = false;         // the first upload is taken whole, and never confirmed
  // The first upload is read whole and confirmed, but only this many bytes are kept (0: all).
  std::size_t keepOnlyFirst = 0;
  std::size_t readBytesPerSecond = 0;  // how fast uploads are read; 0: at once
  // The first upload stops being read after this many bytes, its data connection left open
  // and no reply sent, as a stalled network or server would (0: never).
  std::size_t stallFirstUploadAfter = 0;
  ModelInterruption interruption = {};
};

class ModelFtpServer {
 public:
  ModelFtpServer(const ModelFaults& faults, std::map<std::string, std::string> files, int connections = 4);

  std::string Address() const { return server_->Address(); }
  std::map<std::string, std::string> Files() const;
  std::vector<std::string> Commands() const { return server_ ? server_->Commands() : commands_; }
  // The commands of each connection, in the order the connections came.
  std::vector<std::vector<std::string>> CommandsByConnection() const;
  // Whether the interruption (or the stall) has been reached, waiting up to `limit` for it.
  bool WaitForFault(std::chrono::milliseconds limit) const;
  // Ends every connection's script (call before reading what the server holds at the end).
  void Stop() {
    commands_ = server_->Commands();
    server_.reset();
  }

 private:
  struct State;
  void Serve(ScriptedConnection& c);
  // The interruption, when `verb` is its command's next occurrence: false when the
  // connection's script ends here.
  bool Interrupts(ScriptedConnection& c, const std::string& verb, const std::string& name, std::string& renaming,
                  std::unique_lock<std::mutex>& lock);

  std::shared_ptr<State> state_;
  std::unique_ptr<ScriptedFtpServer> server_;
  std::vector<std::string> commands_;  // once stopped
};

}  // namespace test_support
