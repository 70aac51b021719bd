#pragma once
// What a delivery has made on the server and what each name holds, as far as the job knows:
// every step that changes the server writes its intent here before its command goes out and
// its outcome after the reply (cFTP's step listener). Whatever ends the delivery early, the
// one recovery (delivery_recovery.cpp) reads it and brings the server to a clean state.
#include <cstdint>
#include <string>

#include "ftp_client/cftp.h"

namespace upload_job {

// Whether a name stands on the server: Unknown when a command that makes or removes it got
// no answer, so that only the server can tell.
enum class Presence { Absent, Present, Unknown };

struct DeliveryRecord {
  enum class NewFile { Sending, Whole, Checked };

  std::string folder;         // the remote folder it goes to, as entered; empty: the login's
  std::string finalName;
  std::string temporaryName;  // empty: the file is sent under its final name (no [A=1])
  std::string backupName;     // where the old copy steps aside in a safe replace
  std::int64_t length = 0;    // of the local file, what the server must hold in the end

  Presence temporary = Presence::Absent;   // the new file under its temporary name
  NewFile newFile = NewFile::Sending;      // what the sent name holds
  Presence backup = Presence::Absent;      // the old copy, moved aside
  Presence newInPlace = Presence::Absent;  // the new file under the final name
  Presence opened = Presence::Absent;      // without [A=1]: the final name written, not yet whole
  bool renameRefused = false;              // the server said no to the new file taking the final name
  bool resumable = false;                  // this job's upload of the sent name was taken by the server
  bool storeRefused = false;               // the last upload was refused outright (no 150, no SFTP open)

  // A delivery of `finalName`, under `temporaryName` when there is one.
  void Start(const std::string& folder, const std::string& finalName, const std::string& temporaryName,
             const std::string& backupName, std::int64_t length);
  // The name the file is sent under.
  const std::string& SentName() const { return temporaryName.empty() ? finalName : temporaryName; }
  bool UnderTemporaryName() const { return !temporaryName.empty(); }
  // Takes in one step's intent or outcome.
  void Apply(const ftp_client::cFTP::RemoteStep& step);
  // Nothing of the job's stands on the server (a name the job opened for writing without
  // [A=1] counts only when `cut`: a failed upload leaves what the server received).
  bool Clean(bool cut) const;

 private:
  void ApplyStore(ftp_client::cFTP::StepOutcome outcome);
  void ApplyRename(const std::string& from, const std::string& to, ftp_client::cFTP::StepOutcome outcome);
  void ApplyDelete(const std::string& name, ftp_client::cFTP::StepOutcome outcome);

  Presence beforeStore_ = Presence::Absent;  // the sent name, as it stood before the last upload began
};

}  // namespace upload_job
