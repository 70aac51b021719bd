#pragma once
// The job's window, without a screen: its fields carry the parameters from start-up to the
// upload run, ListeLog holds the trace, and its Timer is the watchdog. "Processing pending
// events" runs the timer when it is due.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "diagnostics/trace_log.h"
#include "ftp_client/cftp.h"
#include "upload_job/option_group.h"

namespace upload_job {

// How the job ended, as the process's exit status.
enum class ExitStatus : int {
  Uploaded = 0,
  ConnectionFailed = 1,
  FolderFailed = 2,
  UploadFailed = 3,
  NothingToUpload = 4,
  Watchdog = 5,
};

// What the window needs from the world; tests replace any of it.
struct FrmMainEnvironment {
  std::string commandLine;    // the arguments, without the program's name
  std::string programFolder;  // the folder of the executable
  // Ends the process at once; in the job it never returns.
  std::function<void(ExitStatus)> endProcess;
  std::shared_ptr<InternetCalls> internetCalls = MakePocoInternetCalls();
};

class Frm_Main {
 public:
  static constexpr std::uint32_t kTimerInterval = 30000;       // ms
  static constexpr std::int32_t kWatchdogLimit = 1200000;      // ms: twenty minutes

  explicit Frm_Main(FrmMainEnvironment environment);

  // The load step: the whole job, from the parameters to the log file and the end.
  void Form_Load();
  // The upload run.
  void ConnectUpload(std::int16_t NoZone);
  // Runs the timers that are due.
  void ProcessPendingEvents();
  // The watchdog's tick.
  void Timer_Timer();

  // Controls.
  std::string TxtServer;
  std::string TxtUser;
  std::string TxtPassword;
  std::string TxtFichier;        // holder of the local file path; "Fichier" is only its hint
  std::string TextDossierCible;  // holder of the remote folder
  std::string TextDossierFTP;    // display of the remote folder
  std::string TextFichierFTP;    // display of the local file path
  OptionGroup OptionCnx{2, 0};   // 0 "Active", 1 "Passive"
  Lib_Tools_Data_Upload::TraceList& ListeLog = Lib_Tools_Data_Upload::ListeLog;

  // Window-level values.
  std::unique_ptr<cFTP> PvTFTP;
  std::int32_t PvStartTick = 0;

  ExitStatus Outcome() const { return outcome_; }

 private:
  void EndProcess(ExitStatus status);

  FrmMainEnvironment environment_;
  std::uint32_t timerLastRun_ = 0;
  ExitStatus outcome_ = ExitStatus::UploadFailed;
};

}  // namespace upload_job
