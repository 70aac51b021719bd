// The delivery of the file: under a temporary name of this job's own ([A=1]), its size
// checked ([V=1]) before it takes the final name, resumed after a lost connection ([R=n]),
// and whatever a failed delivery leaves removed, on a fresh connection when the old one can
// no longer be trusted.
#include <algorithm>

#include "diagnostics/clock.h"
#include "diagnostics/path_helpers.h"
#include "diagnostics/procedure_steps.h"
#include "diagnostics/text_utils.h"
#include "diagnostics/trace_log.h"
#include "local_files/local_file.h"
#include "upload_job/frm_main.h"
#include "upload_job/process.h"

using namespace Lib_Tools_Data_Upload;
using namespace diagnostics;

namespace upload_job {

namespace {

// The pause before retry k: 1 s, 2 s, 4 s ... up to kRetryPauseCap.
std::chrono::milliseconds RetryPause(int retry) {
  const auto pause = kFirstRetryPause * (std::int64_t{1} << std::min(retry - 1, 20));
  return std::min<std::chrono::milliseconds>(pause, kRetryPauseCap);
}

}  // namespace

std::string Frm_Main::TemporaryName(const std::string& remoteName) const {
  return remoteName + "." + jobToken_ + kTemporarySuffix;
}

std::string Frm_Main::BackupName(const std::string& remoteName) const {
  return remoteName + "." + jobToken_ + ".old" + kTemporarySuffix;
}

void Frm_Main::RestoreDeadline() {
  PvTFTP->SetDeadline(watchdogStart_ ? std::optional<SteadyTime>(deadline_) : std::nullopt);
}

RecoveryReport Frm_Main::Recover(std::int16_t NoZone, bool cut, bool sessionInDoubt) {
  RecoveryReport report;
  if (record_.Clean(cut)) return report;
  // Before the watchdog's end, its deadline stands: that end has a clean-up bound of its own.
  SteadyTime end = std::chrono::steady_clock::now() + kCleanupLimit;
  if (watchdogStart_) end = std::min(end, deadline_);
  PvTFTP->SetDeadline(sessionInDoubt ? std::min(end, std::chrono::steady_clock::now() + kSessionGrace) : end);
  PvTFTP->ResetUploadUnderWay();
  bool finished = PvTFTP->IsOpenConnection() && inDeliveryFolder_ && MendOnSession(*PvTFTP, NoZone, record_, cut, report);
  if (!finished) {
    // The session that sent the file can no longer say what it did: a new one can.
    PvTFTP->SetDeadline(end);
    if (Reconnect(NoZone)) {
      report.onNewConnection = true;
      finished = MendOnSession(*PvTFTP, NoZone, record_, cut, report);
    }
    if (!finished) {
      const std::string why = report.onNewConnection ? "no answer on a new connection: " : "a new connection failed: ";
      report.NameWhatStands(record_, cut, why + PvTFTP->GetLastErrorMessage());
    }
  }
  RestoreDeadline();
  return report;
}

void Frm_Main::TraceRecovery(std::int16_t NoZone, const RecoveryReport& report) const {
  const std::string where = report.onNewConnection ? " on a new connection" : "";
  for (const auto& item : report.mended) {
    TraceLog(NoZone, -1, -1,
             item.deletion ? "Upload: Removed: '" + item.name + "' " + item.outcome + where
                           : "Upload: Recovered: " + item.Text() + where,
             false);
  }
  for (const auto& item : report.unmended) {
    TraceLogEncadre(NoZone, -1, -1, "Upload: Err: '" + item.name + "' " + item.outcome, "=", true);
  }
}

std::optional<bool> Frm_Main::SizeMatches(const std::string& remoteName, std::int64_t sent,
                                          Delivery& delivery) {
  const cFTP::RemoteAnswer answer = PvTFTP->AskRemoteSize(remoteName);
  // No answer at all is a lost connection, not a server that cannot tell.
  if (answer.sessionInDoubt) return std::nullopt;
  if (!answer.done) {
    delivery.notes.push_back("Upload: Not verified: the server did not tell the size of '" + remoteName + "'");
    return true;
  }
  const std::optional<std::int64_t> told = answer.size;
  if (*told == sent) {
    delivery.notes.push_back("Upload: Verified: '" + remoteName + "' has " + std::to_string(*told) +
                             " octets on the server");
    return true;
  }
  delivery.failure = "'" + remoteName + "' has " + std::to_string(*told) + " octets on the server, " +
                     std::to_string(sent) + " were sent";
  return false;
}

bool Frm_Main::SizeChecked(std::int16_t NoZone, std::string& localPath, const std::string& remoteName,
                           std::int32_t& fileSize, Delivery& delivery) {
  for (;;) {
    const std::optional<bool> matches = SizeMatches(remoteName, PvTFTP->UploadedLength(), delivery);
    if (matches == true) return true;
    if (!matches && !RetryAfterLoss(NoZone, "asking the size of '" + remoteName + "' again")) return false;
    if (matches == false && !ResumeAfterMismatch(NoZone, localPath, remoteName, fileSize, delivery)) return false;
  }
}

bool Frm_Main::ResumeAfterMismatch(std::int16_t NoZone, std::string& localPath, const std::string& sentName,
                                   std::int32_t& fileSize, Delivery& delivery) {
  if (retriesUsed_ >= OptionRetries || !record_.resumable) return false;
  const int retry = ++retriesUsed_;
  const std::int64_t length = PvTFTP->UploadedLength();
  const std::int64_t from = ResumePoint(sentName, length);
  if (!RetryFitsInTime(NoZone, std::chrono::milliseconds(0), length - from)) return false;
  TraceLog(NoZone, -1, -1,
           "Upload: Retry " + std::to_string(retry) + " of " + std::to_string(OptionRetries) + ": the size differs: " +
               (from > 0 ? "resuming at " + std::to_string(from) + " octets" : "sending the file again from byte 0"),
           false);
  // From here on, what fails is the resumed upload.
  delivery.failure.reset();
  if (from == 0) return SendFromStart(NoZone, localPath, sentName, fileSize);
  std::string remote = sentName;
  uploadedOctets_ = from;
  return PvTFTP->ResumeUpload(NoZone, localPath, remote, from, fileSize);
}

bool Frm_Main::RetryAfterLoss(std::int16_t NoZone, const std::string& what) {
  while (retriesUsed_ < OptionRetries) {
    const int retry = ++retriesUsed_;
    const std::chrono::milliseconds pause = RetryPause(retry);
    if (!RetryFitsInTime(NoZone, pause, 0)) return false;
    PauseUnlessAsked(pause);
    EndIfAsked();
    TraceLog(NoZone, -1, -1,
             "Upload: Retry " + std::to_string(retry) + " of " + std::to_string(OptionRetries) + " after " +
                 std::to_string(pause.count()) + " ms: " + what,
             false);
    if (Reconnect(NoZone)) return true;
  }
  return false;
}

bool Frm_Main::RetryFitsInTime(std::int16_t NoZone, std::chrono::milliseconds pause, std::int64_t octetsLeft) {
  const std::int64_t needed = pause.count() + cFTP::ThrottledUploadMilliseconds(octetsLeft);
  const std::int64_t left = WatchdogLeftMs();
  if (needed <= left) return true;
  TraceLog(NoZone, -1, -1,
           "Upload: No retry: " + std::to_string(octetsLeft) + " octets and a pause of " +
               std::to_string(pause.count()) + " ms take " + std::to_string(needed) + " ms, " +
               std::to_string(std::max<std::int64_t>(left, 0)) + " ms are left before the watchdog",
           false);
  return false;
}

// Where a resumed upload starts: what the server holds of the file, or nothing when it
// cannot say or holds more than the file has.
std::int64_t Frm_Main::ResumePoint(const std::string& sentName, std::int64_t length) {
  const std::optional<std::int64_t> held = PvTFTP->RemoteFileSize(sentName);
  return held && *held <= length ? *held : 0;
}

std::optional<bool> Frm_Main::EnterFolder(std::int16_t NoZone, const std::string& folder) {
  for (;;) {
    const std::optional<bool> entered = PvTFTP->SetFTPDirectory(NoZone, folder);
    if (entered == true) inDeliveryFolder_ = true;
    if (entered != false || !PvTFTP->LastFailureLostTheConnection()) return entered;
    EndIfAsked();
    if (!RetryAfterLoss(NoZone, "entering the folder '" + folder + "' again")) return entered;
  }
}

bool Frm_Main::Reconnect(std::int16_t NoZone) {
  inDeliveryFolder_ = false;
  PvTFTP->CloseConnection();
  if (!PvTFTP->OpenConnection(NoZone, TxtServer, TxtUser, TxtPassword)) return false;
  inDeliveryFolder_ = record_.folder.empty() || PvTFTP->SetFTPDirectory(NoZone, record_.folder).value_or(false);
  EndIfAsked();
  return inDeliveryFolder_;
}

bool Frm_Main::SendFromStart(std::int16_t NoZone, std::string& localPath, const std::string& sentName,
                             std::int32_t& fileSize) {
  // A temporary name is the job's own whatever it holds; the final name only once this job's
  // upload opened it (else it may be an older file the server means to keep).
  const auto ownPartial = [&] {
    return record_.UnderTemporaryName() ? record_.temporary != Presence::Absent : record_.opened == Presence::Present;
  };
  for (bool again = false;; again = true) {
    std::string remote = sentName;
    uploadedOctets_ = 0;
    if (PvTFTP->FTPUploadFile(NoZone, localPath, remote, fileSize)) return true;
    if (again || !record_.storeRefused || !ownPartial()) return false;
    EndIfAsked();
    if (!PvTFTP->RemoveRemoteFile(sentName).done) return false;
  }
}

bool Frm_Main::UploadResuming(std::int16_t NoZone, std::string& localPath, const std::string& sentName,
                              std::int32_t& fileSize) {
  if (SendFromStart(NoZone, localPath, sentName, fileSize)) return true;
  const std::optional<std::int64_t> length = local_files::LocalFile::SizeOf(localPath);
  while (retriesUsed_ < OptionRetries && length) {
    const int retry = ++retriesUsed_;
    EndIfAsked();
    if (!PvTFTP->LastFailureLostTheConnection()) return false;
    const std::chrono::milliseconds pause = RetryPause(retry);
    if (!RetryFitsInTime(NoZone, pause, *length - uploadedOctets_)) return false;
    PauseUnlessAsked(pause);
    EndIfAsked();
    // A failed reconnection is a lost connection too: the next retry may find the server.
    if (!Reconnect(NoZone)) continue;
    // Only a file this job's own upload opened holds a prefix of this file.
    const std::int64_t from = record_.resumable ? ResumePoint(sentName, *length) : 0;
    EndIfAsked();
    if (!RetryFitsInTime(NoZone, std::chrono::milliseconds(0), *length - from)) return false;
    TraceLog(NoZone, -1, -1,
             "Upload: Retry " + std::to_string(retry) + " of " + std::to_string(OptionRetries) + " after " +
                 std::to_string(pause.count()) + " ms: " +
                 (from > 0 ? "resuming at " + std::to_string(from) + " octets" : "sending the file again from byte 0"),
             false);
    if (from == 0) {
      if (SendFromStart(NoZone, localPath, sentName, fileSize)) return true;
      continue;
    }
    std::string remote = sentName;
    uploadedOctets_ = from;
    if (PvTFTP->ResumeUpload(NoZone, localPath, remote, from, fileSize)) return true;
    EndIfAsked();
    // A server that takes REST and then refuses to resume ("451 Restart not permitted")
    // gets the whole file again.
    if (!PvTFTP->LastFailureLostTheConnection()) {
      TraceLog(NoZone, -1, -1, "Upload: Retry " + std::to_string(retry) + " of " + std::to_string(OptionRetries) +
                                   ": the server would not resume: sending the file again from byte 0",
               false);
      if (SendFromStart(NoZone, localPath, sentName, fileSize)) return true;
    }
  }
  return false;
}

Frm_Main::Delivery Frm_Main::Deliver(std::int16_t NoZone, std::string& localPath, const std::string& remoteName,
                                     std::int32_t& fileSize) {
  Delivery delivery;
  const std::string sentName = OptionTemporaryName ? TemporaryName(remoteName) : remoteName;
  // The file goes where the session stands: the target folder, or the login's when there is
  // none or a step up to the parent was refused.
  const std::string folder = inDeliveryFolder_ && !TrimSpaces(TextDossierCible).empty() ? Chemin2FTP(TextDossierCible) : "";
  inDeliveryFolder_ = true;
  record_.Start(folder, remoteName, OptionTemporaryName ? sentName : "", BackupName(remoteName),
                local_files::LocalFile::SizeOf(TrimSpaces(localPath)).value_or(0));
  const std::optional<std::string> journal = JournalText({TxtServer, TxtUser, static_cast<int>(OptionProtection), record_});
  if (!journal || !journal_.Create(JournalFolder() + kFolderSeparator + jobToken_ + kJournalSuffix, *journal)) {
    TraceLog(NoZone, -1, -1, "Upload: No journal: '" + JournalFolder() + "' could not be written", false);
  }
  const bool uploaded = UploadResuming(NoZone, localPath, sentName, fileSize);
  EndIfAsked();
  if (!OptionTemporaryName) {
    delivery.whole = uploaded && (!OptionVerify || SizeChecked(NoZone, localPath, remoteName, fileSize, delivery));
    return delivery;
  }
  // Under a temporary name the final one is touched only by a whole file: its size is
  // checked first wherever the server can tell (a final reply is no proof).
  if (uploaded && SizeChecked(NoZone, localPath, sentName, fileSize, delivery)) {
    record_.newFile = DeliveryRecord::NewFile::Checked;
    WriteJournal();
  }
  EndIfAsked();
  if (record_.newFile == DeliveryRecord::NewFile::Checked &&
      PvTFTP->ReplaceFTPFile(NoZone, sentName, remoteName, BackupName(remoteName))) {
    delivery.notes.push_back("Upload: Delivered: '" + sentName + "' renamed to '" + remoteName + "'");
    delivery.whole = true;
    // The old copy may still stand aside, when its deletion got no answer.
    if (!record_.Clean(false)) TraceRecovery(NoZone, Recover(NoZone, false, PvTFTP->LastFailureLostTheConnection()));
    return delivery;
  }
  EndIfAsked();
  // What failed is told by the upload (or its size check), not by the recovery that follows.
  if (!delivery.failure) delivery.failure = PvTFTP->GetLastErrorMessage();
  const RecoveryReport report = Recover(NoZone, false, PvTFTP->LastFailureLostTheConnection());
  TraceRecovery(NoZone, report);
  if (report.rolledForward) {
    delivery.notes.push_back("Upload: Delivered: '" + sentName + "' renamed to '" + remoteName + "'");
    delivery.whole = true;
  } else if (!report.unmended.empty()) {
    RecoveryReport left;
    left.unmended = report.unmended;
    *delivery.failure += "; " + left.Joined();
  }
  return delivery;
}

}  // namespace upload_job
