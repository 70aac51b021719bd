// The upload run: connect in the chosen mode, enter the folder, send the file, trace the
// outcome, close.
#include "diagnostics/clock.h"
#include "diagnostics/error_reporter.h"
#include "diagnostics/module_state.h"
#include "diagnostics/path_helpers.h"
#include "diagnostics/procedure_steps.h"
#include "diagnostics/text_utils.h"
#include "diagnostics/trace_log.h"
#include "upload_job/frm_main.h"

using namespace Lib_Tools_Data_Upload;

namespace upload_job {

void Frm_Main::ConnectUpload(std::int16_t NoZone) {
  auto steps = ProcedureSteps::RecordAndReport("FrmUpload:ConnectUpload", NoZone);
  FTPErrorFlag = false;
  if (OptionCnx.Value(1)) {
    PvTFTP->SetModePassive();
  } else {
    PvTFTP->SetModeActive();
  }
  bool connected = false;
  steps.Run(30, [&] { connected = PvTFTP->OpenConnection(NoZone, TxtServer, TxtUser, TxtPassword); });
  if (!connected) {
    outcome_ = ExitStatus::ConnectionFailed;
    TraceLogEncadre(NoZone, -1, -1, "Upload: Unable to conect to '" + TxtServer + "'", "=", true);
    return;
  }
  steps.Run(50, [&] { ProcessPendingEvents(); });

  if (!TrimSpaces(TextDossierCible).empty()) {
    steps.Run(60, [&] { PvTFTP->SetFTPDirectory(NoZone, Chemin2FTP(TextDossierCible)); });
  }
  if (FTPErrorFlag) {
    outcome_ = ExitStatus::FolderFailed;
  } else {
    std::string localPath = TxtFichier;
    EclateRepFicExt(localPath);
    std::string remoteName = RepFicExt.Fic + RepFicExt.Ext;
    const std::int32_t start = ZanthGetTickCount();
    if (remoteName.empty()) {
      outcome_ = ExitStatus::NothingToUpload;
    } else {
      std::int32_t fileSize = 0;
      bool uploaded = false;
      steps.Run(110, [&] { uploaded = PvTFTP->FTPUploadFile(NoZone, localPath, remoteName, fileSize); });
      if (uploaded) {
        outcome_ = ExitStatus::Uploaded;
        TraceLog(NoZone, -1, -1, "Upload: File: " + localPath, false);
        // The duration is the plain difference of the two readings.
        const auto duration = static_cast<std::int32_t>(static_cast<std::uint32_t>(ZanthGetTickCount()) -
                                                        static_cast<std::uint32_t>(start));
        TraceLog(NoZone, -1, -1, "Upload: Duration: " + std::to_string(duration) + " ms", false);
        TraceLog(NoZone, -1, -1, "Upload: Size: " + std::to_string(fileSize) + " octets", false);
      } else {
        outcome_ = ExitStatus::UploadFailed;
        if (!TrimSpaces(PvTFTP->GetLastErrorMessage()).empty()) {
          TraceLogEncadre(NoZone, -1, -1, "Upload: Err: " + NettoieTexte(PvTFTP->GetLastErrorMessage()),
                          "=", false);
        }
      }
    }
  }
  steps.Run(120, [&] { PvTFTP->CloseConnection(); });
  steps.Run(130, [&] { ProcessPendingEvents(); });
}

}  // namespace upload_job
