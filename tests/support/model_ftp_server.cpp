/*
 * Plays an FTP server over a map of names to contents, with one Serve loop for each connection.
 * The loops share State: a command is logged, tried against the configured interruption and then
 * answered, under one mutex. The mutex is let go while a transfer runs or a fault waits, so other
 * connections can go on and may change the files meanwhile. Tests follow along through
 * WaitForFault and the two methods that copy out files and commands.
 */
#include "support/model_ftp_server.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <thread>
#include <atomic>

namespace test_support {

// The mutex guards the files, the counters and the connection logs. faults is set before the
// server is made and only read afterwards; faultReached is atomic because WaitForFault polls it
// without the mutex.
struct ModelFtpServer::State {
  ModelFaults faults;
  mutable std::mutex mutex;
  std::map<std::string, std::string> files;
  int uploads = 0;
  int interruptionSeen = 0;
  std::vector<std::vector<std::string>> connections;
  std::atomic<bool> faultReached{false};
};

bool ModelFtpServer::WaitForFault(std::chrono::milliseconds limit) const {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!state_->faultReached && std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return state_->faultReached;
}

// True makes Serve end the connection's script; false lets it go on. On false the lock is still
// held unless a refusal was sent, and Serve takes a released lock as the sign that the command has
// had its reply.
bool ModelFtpServer::Interrupts(ScriptedConnection& c, const std::string& verb, const std::string& name,
                                std::string& renaming, std::unique_lock<std::mutex>& lock) {
  State& state = *state_;
  const ModelInterruption& fault = state.faults.interruption;
  // The counter moves only when the verb matches. With STOR and occurrence 2, the first STOR makes
  // it 1 and passes, the second makes it 2 and is met, and later ones count past it, so the fault
  // strikes once.
  if (fault.verb.empty() || verb != fault.verb || ++state.interruptionSeen != fault.occurrence) return false;
  if (fault.applied) {
    if (verb == "STOR") state.files[name].clear();
    if (verb == "DELE") state.files.erase(name);
    if (verb == "RNTO" && state.files.count(renaming) > 0) {
      state.files[name] = state.files[renaming];
      state.files.erase(renaming);
    }
  }
  renaming.clear();
  // Released before the wait: Hold can last 20 seconds, and other connections need the mutex for
  // their commands.
  lock.unlock();
  state.faultReached = true;
  switch (fault.then) {
    case ModelInterruption::Then::Refuse: c.Reply(fault.refusal); return false;
    case ModelInterruption::Then::Reset: c.Abort(); return true;
    case ModelInterruption::Then::Hold: c.WaitForClientToLeave(std::chrono::seconds(20)); return true;
    case ModelInterruption::Then::Delay:
      std::this_thread::sleep_for(fault.delay);
      lock.lock();
      return false;
  }
  return true;
}

ModelFtpServer::ModelFtpServer(const ModelFaults& faults, std::map<std::string, std::string> files, int connections)
    : state_(std::make_shared<State>()) {
  state_->faults = faults;
  state_->files = std::move(files);
  std::vector<ScriptedFtpServer::Script> scripts(static_cast<std::size_t>(connections),
                                                 [this](ScriptedConnection& c) { Serve(c); });
  server_ = std::make_unique<ScriptedFtpServer>(std::move(scripts));
}

std::map<std::string, std::string> ModelFtpServer::Files() const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  return state_->files;
}

std::vector<std::vector<std::string>> ModelFtpServer::CommandsByConnection() const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  return state_->connections;
}

namespace {

// How an upload's data connection ended: the client closed it, the fault dropped it, or it
// broke (reset).
enum class Received { Whole, Dropped, Broken };

Received Receive(TestSocket& data, std::string& bytes, std::size_t dropAfter, std::size_t rate) {
  char block[16384];
  for (;;) {
    std::size_t wanted = sizeof block;
    // Never reads past the limit: with dropAfter 20000 the first read asks for at most 16384
    // bytes, and after a full one the next asks for 3616. An upload of exactly 20000 bytes counts
    // as Dropped, before its end is seen.
    if (dropAfter > 0) wanted = std::min(wanted, dropAfter - bytes.size());
    const int n = data.Receive(block, wanted);
    if (n < 0) return Received::Broken;
    if (n == 0) return Received::Whole;
    bytes.append(block, static_cast<std::size_t>(n));
    if (dropAfter > 0 && bytes.size() >= dropAfter) return Received::Dropped;
    // 16384 bytes at a rate of 8192 give a pause of 2000000 microseconds, which is two seconds.
    if (rate > 0) std::this_thread::sleep_for(std::chrono::microseconds(static_cast<long long>(n) * 1000000 / rate));
  }
}

}  // namespace

void ModelFtpServer::Serve(ScriptedConnection& c) {
  State& state = *state_;
  c.Reply("220 model server ready");
  std::string renaming;
  std::size_t restart = 0;
  std::size_t connection = 0;
  {
    std::lock_guard<std::mutex> lock(state.mutex);
    // An index, not a reference: another connection may make the vector grow and move its
    // elements.
    connection = state.connections.size();
    state.connections.emplace_back();
  }
  for (;;) {
    const std::string line = c.Next();
    if (line.empty()) return;
    const auto space = line.find(' ');
    std::string verb = line.substr(0, space);
    std::transform(verb.begin(), verb.end(), verb.begin(), [](unsigned char ch) { return std::toupper(ch); });
    const std::string name = space == std::string::npos ? "" : line.substr(space + 1);
    std::unique_lock<std::mutex> lock(state.mutex);
    // Logged before the interruption is tried, so a command that is held or reset still shows in
    // the list.
    state.connections[connection].push_back(line);
    const bool exists = state.files.count(name) > 0;
    if (Interrupts(c, verb, name, renaming, lock)) return;
    if (!lock.owns_lock()) continue;
    if (verb == "USER") {
      c.Reply("331 Password please.");
    } else if (verb == "PASS") {
      c.Reply("230 Logged in.");
    } else if (verb == "TYPE" || verb == "CWD") {
      c.Reply(verb == "CWD" ? "250 Okay." : "200 Okay.");
    } else if (verb == "EPSV") {
      c.Reply("229 Entering Extended Passive Mode (|||" + std::to_string(c.OpenDataPort()) + "|)");
    } else if (verb == "REST") {
      restart = state.faults.refuseRest ? 0 : std::stoul(name);
      c.Reply(state.faults.refuseRest ? "502 REST not implemented." : "350 Restarting.");
    } else if (verb == "STOR" && restart > 0 && state.faults.refuseRestart) {
      restart = 0;
      c.Reply("451 Restart not permitted.");
    } else if (verb == "APPE" && state.faults.refuseAppend) {
      c.Reply("550 Append not permitted.");
    } else if (verb == "STOR" || verb == "APPE") {
      const int upload = ++state.uploads;
      const ModelFaults faults = state.faults;
      // As real servers do, the file is made (or cut to the restart point) when the upload starts.
      std::string& started = state.files[name];
      // A restart point beyond the end is brought back to it: 500 on a file of 300 bytes keeps
      // 300, while 400 on a file of 1000 cuts it to 400. APPE leaves the contents as they are.
      if (verb == "STOR") started.resize(state.faults.ignoreRest ? 0 : std::min(restart, started.size()));
      restart = 0;
      // The reference into the map is not used past this point, as another connection may erase
      // the entry during the transfer. Until the bytes are added at the end, SIZE counts none of
      // them.
      lock.unlock();
      c.Reply("150 Ok to send data.");
      auto data = c.AcceptData();
      std::string bytes;
      const bool first = upload == 1;
      // When both limits are set, the larger one stops the reading and the stall decides what
      // follows.
      const std::size_t stopAfter = first ? std::max(faults.dropFirstUploadAfter, faults.stallFirstUploadAfter) : 0;
      const Received received = Receive(data, bytes, stopAfter, faults.readBytesPerSecond);
      lock.lock();
      if (first && faults.keepOnlyFirst > 0) bytes.resize(std::min(bytes.size(), faults.keepOnlyFirst));
      // A file deleted or renamed while it was written keeps what it got under no name.
      if (state.files.count(name) > 0) state.files[name] += bytes;
      lock.unlock();
      if (received == Received::Dropped && faults.stallFirstUploadAfter > 0) {
        state.faultReached = true;
        c.WaitForClientToLeave(std::chrono::seconds(20));
        return;
      }
      if (received == Received::Dropped) {
        data.ResetOnClose();
        data.Close();
        if (faults.resetControlOnDrop) {
          c.Abort();
          return;
        }
        if (faults.silentAfterDrop) {
          c.WaitForClientToLeave(std::chrono::seconds(20));
          return;
        }
        c.Reply("426 Failure reading network stream.");
        continue;
      }
      if (received == Received::Broken) {
        c.Reply("426 Connection reset; transfer aborted.");
        continue;
      }
      if (first && faults.noFinalReply) {
        c.WaitForClientToLeave(std::chrono::seconds(20));
        return;
      }
      c.Reply("226 Transfer complete.");
      continue;
    } else if (verb == "SIZE") {
      c.Reply(exists ? "213 " + std::to_string(state.files[name].size()) : "550 Could not get file size.");
    } else if (verb == "RNFR") {
      renaming = exists ? name : "";
      c.Reply(exists ? "350 Ready for RNTO." : "550 RNFR command failed.");
    } else if (verb == "RNTO") {
      // The file named by RNFR may have gone meanwhile (another connection moved it).
      if (renaming.empty() || state.files.count(renaming) == 0 || (state.faults.renameNeverReplaces && exists)) {
        c.Reply("553 Rename failed.");
      } else {
        // Copied and erased before the new name is written, so that a rename onto the same name
        // keeps the contents.
        const std::string bytes = state.files[renaming];
        state.files.erase(renaming);
        state.files[name] = bytes;
        c.Reply("250 Rename successful.");
      }
      renaming.clear();
    } else if (verb == "DELE") {
      if (state.faults.refuseDelete || !exists) {
        c.Reply("550 Delete operation failed.");
      } else {
        state.files.erase(name);
        c.Reply("250 Delete operation successful.");
      }
    } else if (verb == "QUIT") {
      c.Reply("221 Goodbye.");
      return;
    } else {
      c.Reply("502 Command not implemented.");
    }
  }
}

}  // namespace test_support
