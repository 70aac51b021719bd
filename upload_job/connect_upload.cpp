// The upload run: connect in the chosen mode, enter the folder, send the file, trace the
// outcome, close.
#include "diagnostics/clock.h"
#include "diagnostics/error_reporter.h"
#include "diagnostics/module_state.h"
#include "diagnostics/path_helpers.h"
#include "diagnostics/procedure_steps.h"
#include "diagnostics/text_utils.h"
#include "diagnostics/trace_log.h"
#include "local_files/local_file.h"
#include "upload_job/frm_main.h"

using namespace Lib_Tools_Data_Upload;
using namespace diagnostics;
using local_files::LocalFile;

namespace upload_job {

// Compares the file's throttled transfer time with what is left of the watchdog's time. An exact
// fit passes: 5000 ms needed with 5000 ms left returns true, with 4999 ms left it traces the
// refusal and returns false. Time already overrun, say -200 ms, is shown as 0.
bool Frm_Main::UploadFitsInTime(std::int16_t NoZone, const std::string& localPath) {
  const std::optional<std::int64_t> length = LocalFile::SizeOf(TrimSpaces(localPath));
  if (!length) return true;  // the upload itself will say what is wrong with the file
  const std::int64_t needed = cFTP::ThrottledUploadMilliseconds(*length);
  const std::int64_t left = WatchdogLeftMs();
  if (needed <= left) return true;
  TraceLogEncadre(NoZone, -1, -1,
                  "Upload: Err: " + TrimSpaces(localPath) + " cannot arrive before the watchdog: " +
                      std::to_string(*length) + " octets take " + std::to_string(needed) +
                      " ms at the throttled rate, " + std::to_string(left > 0 ? left : 0) + " ms are left",
                  "=", false);
  return false;
}

bool Frm_Main::ConnectToServer(ProcedureSteps& steps, std::int16_t NoZone) {
  bool connected = false;
  steps.Run(30, [&] { connected = PvTFTP->OpenConnection(NoZone, TxtServer, TxtUser, TxtPassword); });
  EndIfAsked();
  if (!connected) {
    outcome_ = ExitStatus::ConnectionFailed;
    TraceLogEncadre(NoZone, -1, -1, "Upload: Unable to conect to '" + TxtServer + "'", "=", true);
    return false;
  }
  // Without a target folder the login's folder is the delivery folder, so Recover may work on this
  // session. Otherwise the flag stays false until EnterFolder gets there.
  inDeliveryFolder_ = TrimSpaces(TextDossierCible).empty();
  steps.Run(50, [&] { ProcessPendingEvents(); });
  return true;
}

// Only an explicit false from EnterFolder counts as a refusal; an empty answer passes. After a
// refused "..", inDeliveryFolder_ stays false, which makes Deliver record no folder.
bool Frm_Main::EnterTargetFolder(ProcedureSteps& steps, std::int16_t NoZone) {
  if (TrimSpaces(TextDossierCible).empty()) return true;
  const std::string folder = Chemin2FTP(TextDossierCible);
  std::optional<bool> entered;
  steps.Run(60, [&] { entered = EnterFolder(NoZone, folder); });
  EndIfAsked();
  // A refused step up to the parent ("..") is no failure: the file goes to the current folder.
  return entered != false || folder == "..";
}

void Frm_Main::UploadTargetFile(ProcedureSteps& steps, std::int16_t NoZone) {
  // A copy, because Deliver takes the path by reference and may change it.
  std::string localPath = TxtFichier;
  const RepFicExtRecord parts = EclateRepFicExt(localPath);
  std::string remoteName = parts.Fic + parts.Ext;
  // The duration is measured on the clock that never folds.
  const std::int64_t start = Clocks().milliseconds();
  if (remoteName.empty()) {
    outcome_ = ExitStatus::NothingToUpload;
    return;
  }
  // Checked before Deliver writes the journal or sends an octet, so a refusal here leaves nothing
  // to clean up.
  if (!UploadFitsInTime(NoZone, localPath)) {
    outcome_ = ExitStatus::UploadFailed;
    return;
  }
  std::int32_t fileSize = 0;
  Delivery delivery;
  steps.Run(110, [&] { delivery = Deliver(NoZone, localPath, remoteName, fileSize); });
  // The journal must outlast Deliver, whose recovery still relies on the record behind it.
  steps.Run(115, [&] { CloseJournal(false); });
  if (environment_.uploadEnded) environment_.uploadEnded();
  TraceDelivery(NoZone, delivery, localPath, start, fileSize);
}

void Frm_Main::TraceDelivery(std::int16_t NoZone, const Delivery& delivery, const std::string& localPath,
                             std::int64_t start, std::int32_t fileSize) {
  if (delivery.whole) {
    outcome_ = ExitStatus::Uploaded;
    TraceLog(NoZone, -1, -1, "Upload: File: " + localPath, false);
    for (const auto& note : delivery.notes) TraceLog(NoZone, -1, -1, note, false);
    // The start was taken before Deliver, so retries, their pauses and any recovery count in the
    // duration.
    const std::int64_t duration = Clocks().milliseconds() - start;
    TraceLog(NoZone, -1, -1, "Upload: Duration: " + std::to_string(duration) + " ms", false);
    TraceLog(NoZone, -1, -1, "Upload: Size: " + std::to_string(fileSize) + " octets", false);
  } else {
    outcome_ = ExitStatus::UploadFailed;
    // Deliver's own reason comes first, as a size mismatch is not a client error. A failed upload
    // under the final name leaves it empty, and the client's last message stands in.
    const std::string failure = delivery.failure.value_or(PvTFTP->GetLastErrorMessage());
    if (!TrimSpaces(failure).empty()) TraceLogEncadre(NoZone, -1, -1, "Upload: Err: " + NettoieTexte(failure), "=", false);
  }
}

void Frm_Main::ConnectUpload(std::int16_t NoZone) {
  auto steps = ProcedureSteps::RecordAndReport("FrmUpload:ConnectUpload", NoZone);
  FTPErrorFlag = false;
  // One budget serves the whole run: with OptionRetries at 3, one retry spent entering the folder
  // leaves two for the upload and its size check.
  retriesUsed_ = 0;
  if (OptionCnx.Value(1)) {
    PvTFTP->SetModePassive();
  } else {
    PvTFTP->SetModeActive();
  }
  steps.Run(20, [&] { RecoverLeftJournals(NoZone); });
  // ConnectToServer has already set the outcome, and the closing steps below are skipped.
  if (!ConnectToServer(steps, NoZone)) return;
  if (EnterTargetFolder(steps, NoZone)) {
    UploadTargetFile(steps, NoZone);
  } else {
    outcome_ = ExitStatus::FolderFailed;
  }
  // Reached after a refused folder and after each early return of UploadTargetFile, so those paths
  // need not close the connection themselves.
  steps.Run(120, [&] { PvTFTP->CloseConnection(); });
  steps.Run(130, [&] { ProcessPendingEvents(); });
}

}  // namespace upload_job
