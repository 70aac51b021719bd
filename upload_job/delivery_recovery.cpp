/*
 * Mends the server from a delivery record over one FTP session. MendOnSession gives the client,
 * the record and the report to a Mender, which takes one of two paths, depending on whether the
 * file was sent under a temporary name. With one, it first settles what is unknown, then tries to
 * complete the swap of new file for old, and undoes the delivery if the new file did not get its
 * name. Progress is kept in the record, so an attempt cut short can be repeated; what became of
 * each name goes to the report.
 */
#include "upload_job/delivery_recovery.h"

namespace upload_job {

using ftp_client::cFTP;

namespace {

constexpr const char* kPartialFile = "the partial file";
constexpr const char* kOldCopy = "the old copy";

// A true result means the server answered, not that the name was mended: a refusal goes to
// report_.unmended and the steps go on. It holds only references, so the client, record and report
// must outlive it.
class Mender {
 public:
  Mender(cFTP& ftp, std::int16_t zone, DeliveryRecord& record, RecoveryReport& report)
      : ftp_(ftp), zone_(zone), record_(record), report_(report) {}

  // Each step is false when the session gave no answer.
  bool WithTemporaryName() {
    // The later steps act only on Present, so a name left Unknown here would be passed over
    // although it may stand on the server.
    if (!Resolve(record_.temporary, record_.temporaryName) || !Resolve(record_.backup, record_.backupName)) return false;
    // This has to follow the line above, because ResolveNewInPlace reads the settled state of the
    // temporary name.
    if (record_.newInPlace == Presence::Unknown && !ResolveNewInPlace()) return false;
    // RollForward also returns true when it tried nothing or was refused, hence the second look at
    // newInPlace below.
    if (record_.newInPlace != Presence::Present && !RollForward()) return false;
    if (record_.newInPlace == Presence::Present) return Finish();
    return RollBack();
  }

  bool WithoutTemporaryName(bool cut) {
    // When the delivery was not cut, what the server received under the final name is left there.
    if (!cut || record_.opened == Presence::Absent) return true;
    if (!Resolve(record_.opened, record_.finalName)) return false;
    return Remove(record_.opened, record_.finalName, kPartialFile);
  }

 private:
  // Whether `name` stands on the server; nothing when the session gave no answer. A server
  // that says no to the size of a name says it has none.
  std::optional<bool> Exists(const std::string& name) {
    const cFTP::RemoteAnswer answer = ftp_.AskRemoteSize(name);
    if (answer.done) return true;
    if (answer.sessionInDoubt) return std::nullopt;
    return false;
  }
  bool Resolve(Presence& presence, const std::string& name) {
    if (presence != Presence::Unknown) return true;
    const std::optional<bool> there = Exists(name);
    if (!there) return false;
    presence = *there ? Presence::Present : Presence::Absent;
    return true;
  }
  // A rename of the new file that got no answer: it happened if the temporary name is gone
  // and the final name stands.
  bool ResolveNewInPlace() {
    // A rename moves the file, so a temporary name that still stands proves the rename did not
    // happen, and the server need not be asked about the final name.
    if (record_.temporary == Presence::Present) {
      record_.newInPlace = Presence::Absent;
      return true;
    }
    const std::optional<bool> there = Exists(record_.finalName);
    if (!there) return false;
    record_.newInPlace = *there ? Presence::Present : Presence::Absent;
    if (*there) report_.mended.push_back({"", record_.temporaryName, "was renamed to '" + record_.finalName + "'"});
    return true;
  }
  bool RollForward() {
    // Whole is not enough. With newFile Whole, temporary Present and backup Present, nothing is
    // renamed here, and RollBack then restores the old copy and deletes the temporary file.
    if (record_.temporary != Presence::Present || record_.newFile != DeliveryRecord::NewFile::Checked ||
        record_.renameRefused) {
      return true;
    }
    if (record_.backup == Presence::Present) {
      // The final name is free: the old copy stepped aside already.
      const cFTP::RemoteAnswer answer = ftp_.MoveRemoteFile(record_.temporaryName, record_.finalName);
      if (!answer.done) {
        if (answer.sessionInDoubt) return false;
        record_.renameRefused = true;
        return true;
      }
    } else {
      // The result is read from the record, not from the call: the client's step listener applies
      // each rename to it. An Unknown left in either field means a rename got no reply, so the
      // attempt has to be repeated.
      ftp_.ReplaceFTPFile(zone_, record_.temporaryName, record_.finalName, record_.backupName);
      if (record_.newInPlace == Presence::Unknown || record_.backup == Presence::Unknown) return false;
    }
    // Nothing in this function sets newInPlace after a rename; that too is the step listener's
    // work.
    if (record_.newInPlace == Presence::Present) {
      report_.mended.push_back({"", record_.temporaryName, "was renamed to '" + record_.finalName + "'"});
    }
    return true;
  }
  // The new file stands under the final name: only the old copy may be left to go.
  bool Finish() {
    report_.rolledForward = true;
    return Remove(record_.backup, record_.backupName, kOldCopy);
  }
  bool RollBack() {
    // The old copy goes back before the partial file is deleted, so a session lost in between
    // leaves the final name filled. An old copy that could not be put back does not stop the
    // deletion.
    if (record_.backup == Presence::Present && !PutBack()) return false;
    return Remove(record_.temporary, record_.temporaryName, kPartialFile);
  }
  bool PutBack() {
    // Some servers rename over an existing file without a word, so the final name is checked
    // first.
    const std::optional<bool> taken = Exists(record_.finalName);
    if (!taken) return false;
    if (*taken) {
      // Another file took the final name meanwhile: the old copy is not put over it.
      report_.unmended.push_back({kOldCopy, record_.backupName, "stays on the server: '" + record_.finalName + "' holds another file"});
      return true;
    }
    const cFTP::RemoteAnswer answer = ftp_.MoveRemoteFile(record_.backupName, record_.finalName);
    if (answer.done) {
      report_.mended.push_back({kOldCopy, record_.backupName, "was renamed back to '" + record_.finalName + "'"});
      return true;
    }
    if (answer.sessionInDoubt) return false;
    report_.unmended.push_back({kOldCopy, record_.backupName, "stays on the server (" + answer.why + ")"});
    return true;
  }
  bool Remove(Presence& presence, const std::string& name, const char* what) {
    if (presence != Presence::Present) return true;
    const cFTP::RemoteAnswer answer = ftp_.RemoveRemoteFile(name);
    if (answer.done) {
      presence = Presence::Absent;
      report_.mended.push_back({what, name, "was deleted from the server", true});
      return true;
    }
    if (answer.sessionInDoubt) return false;
    // A refused delete still counts as an answer: returning false would only have the same refusal
    // repeated on a new connection. The presence stays Present, so the record still shows the name
    // as standing.
    report_.unmended.push_back({what, name, "could not be deleted from the server (" + answer.why + ")", true});
    return true;
  }

  cFTP& ftp_;
  std::int16_t zone_;
  DeliveryRecord& record_;
  RecoveryReport& report_;
};

}  // namespace

// Mended items come first, as in "the partial file 'a.tmp' was deleted from the server; the old
// copy 'a.bak' stays on the server (...)". With no items the text is empty, which callers use as a
// test.
std::string RecoveryReport::Joined() const {
  std::string text;
  for (const auto* items : {&mended, &unmended}) {
    for (const Item& item : *items) text += (text.empty() ? "" : "; ") + item.Text();
  }
  return text;
}

// Works from the record alone and asks the server nothing, so an Unknown name is listed just like
// a Present one.
void RecoveryReport::NameWhatStands(const DeliveryRecord& record, bool cut, const std::string& why) {
  const auto stands = [&](Presence presence, const std::string& name, const char* what) {
    if (presence == Presence::Absent) return;
    // The comparison goes through std::string because comparing two const char* would compare
    // addresses, not text.
    unmended.push_back({what, name,
                        (what == std::string(kOldCopy) ? "stays on the server (" : "could not be deleted from the server (") + why + ")",
                        what != std::string(kOldCopy)});
  };
  if (!record.UnderTemporaryName()) {
    if (cut) stands(record.opened, record.finalName, kPartialFile);
    return;
  }
  stands(record.backup, record.backupName, kOldCopy);
  stands(record.temporary, record.temporaryName, kPartialFile);
}

// Can be called again with the same record after false: a name already deleted is Absent by then
// and is skipped.
bool MendOnSession(cFTP& ftp, std::int16_t NoZone, DeliveryRecord& record, bool cut, RecoveryReport& report) {
  Mender mender(ftp, NoZone, record, report);
  return record.UnderTemporaryName() ? mender.WithTemporaryName() : mender.WithoutTemporaryName(cut);
}

}  // namespace upload_job
