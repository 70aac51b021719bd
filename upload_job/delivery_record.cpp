#include "upload_job/delivery_record.h"

namespace upload_job {

using ftp_client::cFTP;
using Outcome = cFTP::StepOutcome;

void DeliveryRecord::Start(const std::string& remoteFolder, const std::string& final, const std::string& temporaryAs, const std::string& backupAs,
                           std::int64_t localLength) {
  *this = DeliveryRecord{};
  folder = remoteFolder;
  finalName = final;
  temporaryName = temporaryAs;
  backupName = backupAs;
  length = localLength;
}

void DeliveryRecord::Apply(const cFTP::RemoteStep& step) {
  switch (step.change) {
    case cFTP::RemoteChange::Store:
      if (step.name == SentName()) ApplyStore(step.outcome);
      break;
    case cFTP::RemoteChange::Rename: ApplyRename(step.name, step.newName, step.outcome); break;
    case cFTP::RemoteChange::Delete: ApplyDelete(step.name, step.outcome); break;
  }
}

void DeliveryRecord::ApplyStore(Outcome outcome) {
  Presence& sent = UnderTemporaryName() ? temporary : opened;
  switch (outcome) {
    case Outcome::Intent:
      // From the moment the command goes out the name may stand (a resumed upload's already does).
      beforeStore_ = sent;
      storeRefused = false;
      if (sent == Presence::Absent) sent = Presence::Unknown;
      newFile = NewFile::Sending;
      break;
    case Outcome::Opened:
      sent = Presence::Present;
      resumable = true;
      break;
    case Outcome::Refused:
      // Refused outright, nothing was made: the name stands as it did before.
      sent = beforeStore_;
      storeRefused = true;
      break;
    case Outcome::Done:
      newFile = NewFile::Whole;
      // Without a temporary name the final name now holds the whole new file: nothing to remove.
      if (!UnderTemporaryName()) opened = Presence::Absent;
      break;
    case Outcome::Unknown: break;
  }
}

void DeliveryRecord::ApplyRename(const std::string& from, const std::string& to, Outcome outcome) {
  if (outcome == Outcome::Unknown) return;
  if (from == temporaryName && to == finalName) {
    if (outcome == Outcome::Intent) {
      temporary = newInPlace = Presence::Unknown;
    } else {
      const bool done = outcome == Outcome::Done;
      temporary = done ? Presence::Absent : Presence::Present;
      newInPlace = done ? Presence::Present : Presence::Absent;
      // The first plain rename may be refused where the server will not rename over a file;
      // a refusal once the old copy stepped aside is the server's last word.
      if (!done && backup != Presence::Absent) renameRefused = true;
    }
  } else if (from == finalName && to == backupName) {
    if (outcome == Outcome::Intent) backup = Presence::Unknown;
    if (outcome == Outcome::Done) backup = Presence::Present;
    if (outcome == Outcome::Refused) {
      backup = Presence::Absent;
      renameRefused = true;
    }
  } else if (from == backupName && to == finalName) {
    if (outcome == Outcome::Intent) backup = Presence::Unknown;
    if (outcome == Outcome::Done) backup = Presence::Absent;
    if (outcome == Outcome::Refused) backup = Presence::Present;
  }
}

void DeliveryRecord::ApplyDelete(const std::string& name, Outcome outcome) {
  // A delete that got no answer leaves the name as it was known: the recovery asks again.
  if (outcome != Outcome::Done) return;
  if (UnderTemporaryName() && name == temporaryName) temporary = Presence::Absent;
  if (name == backupName) backup = Presence::Absent;
  if (!UnderTemporaryName() && name == finalName) opened = Presence::Absent;
}

bool DeliveryRecord::Clean(bool cut) const {
  if (finalName.empty()) return true;
  if (!UnderTemporaryName()) return !cut || opened == Presence::Absent;
  return temporary == Presence::Absent && backup == Presence::Absent && newInPlace != Presence::Unknown;
}

}  // namespace upload_job
