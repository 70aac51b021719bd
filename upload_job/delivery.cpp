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

void Frm_Main::WithCleanupTime(const std::function<void()>& cleanup) {
  PvTFTP->SetDeadline(std::chrono::steady_clock::now() + kCleanupLimit);
  cleanup();
  PvTFTP->SetDeadline(watchdogStart_ ? std::optional<SteadyTime>(deadline_) : std::nullopt);
}

cFTP::AbandonedUpload Frm_Main::RemoveFromServer(std::int16_t NoZone, const std::string& name) {
  cFTP::AbandonedUpload removed = PvTFTP->DiscardFile(name);
  if (removed.deleted || !removed.sessionInDoubt) return removed;
  // The session that sent the file can no longer say what it did: a new one can.
  if (!Reconnect(NoZone)) {
    removed.why = "a new connection failed: " + PvTFTP->GetLastErrorMessage();
    return removed;
  }
  removed = PvTFTP->DiscardFile(name);
  removed.onNewConnection = true;
  return removed;
}

void Frm_Main::RemoveTemporaryFile(std::int16_t NoZone, const std::string& name) {
  WithCleanupTime([&] {
    const cFTP::AbandonedUpload removed = RemoveFromServer(NoZone, name);
    if (removed.deleted) {
      TraceLog(NoZone, -1, -1,
               "Upload: Removed: '" + name + "' was deleted from the server" +
                   (removed.onNewConnection ? " on a new connection" : ""),
               false);
    } else {
      TraceLogEncadre(NoZone, -1, -1,
                      "Upload: Err: '" + name + "' could not be deleted from the server (" + removed.why + ")", "=",
                      true);
    }
  });
}

bool Frm_Main::SizeMatches(std::int16_t NoZone, const std::string& remoteName, std::int64_t sent,
                           Delivery& delivery) {
  const std::optional<std::int64_t> told = PvTFTP->RemoteFileSize(remoteName);
  if (!told) {
    delivery.notes.push_back("Upload: Not verified: the server did not tell the size of '" + remoteName + "'");
    return true;
  }
  if (*told == sent) {
    delivery.notes.push_back("Upload: Verified: '" + remoteName + "' has " + std::to_string(*told) +
                             " octets on the server");
    return true;
  }
  TraceLogEncadre(NoZone, -1, -1,
                  "Upload: Err: '" + remoteName + "' has " + std::to_string(*told) + " octets on the server, " +
                      std::to_string(sent) + " were sent",
                  "=", false);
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

bool Frm_Main::Reconnect(std::int16_t NoZone) {
  PvTFTP->CloseConnection();
  if (!PvTFTP->OpenConnection(NoZone, TxtServer, TxtUser, TxtPassword)) return false;
  EndIfAsked();
  return TrimSpaces(TextDossierCible).empty() ||
         PvTFTP->SetFTPDirectory(NoZone, Chemin2FTP(TextDossierCible)).value_or(false);
}

bool Frm_Main::UploadResuming(std::int16_t NoZone, std::string& localPath, const std::string& sentName,
                              std::int32_t& fileSize) {
  std::string remote = sentName;
  uploadedOctets_ = 0;
  if (PvTFTP->FTPUploadFile(NoZone, localPath, remote, fileSize)) return true;
  const std::optional<std::int64_t> length = local_files::LocalFile::SizeOf(localPath);
  for (int retry = 1; retry <= OptionRetries && length; ++retry) {
    EndIfAsked();
    if (!PvTFTP->LastFailureLostTheConnection()) return false;
    const std::chrono::milliseconds pause = RetryPause(retry);
    if (!RetryFitsInTime(NoZone, pause, *length - uploadedOctets_)) return false;
    PauseUnlessAsked(pause);
    EndIfAsked();
    // A failed reconnection is a lost connection too: the next retry may find the server.
    if (!Reconnect(NoZone)) continue;
    const std::int64_t from = ResumePoint(sentName, *length);
    EndIfAsked();
    if (!RetryFitsInTime(NoZone, std::chrono::milliseconds(0), *length - from)) return false;
    TraceLog(NoZone, -1, -1,
             "Upload: Retry " + std::to_string(retry) + " of " + std::to_string(OptionRetries) + " after " +
                 std::to_string(pause.count()) + " ms: resuming at " + std::to_string(from) + " octets",
             false);
    remote = sentName;
    uploadedOctets_ = from;
    if (PvTFTP->ResumeUpload(NoZone, localPath, remote, from, fileSize)) return true;
  }
  return false;
}

Frm_Main::Delivery Frm_Main::Deliver(std::int16_t NoZone, std::string& localPath, const std::string& remoteName,
                                     std::int32_t& fileSize) {
  Delivery delivery;
  const std::string sentName = OptionTemporaryName ? TemporaryName(remoteName) : remoteName;
  const bool uploaded = UploadResuming(NoZone, localPath, sentName, fileSize);
  EndIfAsked();
  if (!OptionTemporaryName) {
    delivery.whole = uploaded && (!OptionVerify || SizeMatches(NoZone, remoteName, PvTFTP->UploadedLength(), delivery));
    return delivery;
  }
  // Under a temporary name the final one is touched only by a whole file: the size is
  // checked first, and whatever fails, the temporary file goes.
  const bool whole = uploaded && (!OptionVerify || SizeMatches(NoZone, sentName, PvTFTP->UploadedLength(), delivery));
  EndIfAsked();
  if (whole && PvTFTP->ReplaceFTPFile(NoZone, sentName, remoteName, BackupName(remoteName))) {
    delivery.notes.push_back("Upload: Delivered: '" + sentName + "' renamed to '" + remoteName + "'");
    delivery.whole = true;
    return delivery;
  }
  EndIfAsked();
  // What failed is told by the upload, not by the clean-up that follows.
  delivery.failure = PvTFTP->GetLastErrorMessage();
  RemoveTemporaryFile(NoZone, sentName);
  return delivery;
}

}  // namespace upload_job
