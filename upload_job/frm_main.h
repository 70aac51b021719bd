#pragma once
// The job's window, without a screen: its fields carry the parameters from start-up to the
// upload run, ListeLog holds the trace, and its Timer is the watchdog. "Processing pending
// events" runs the timer when it is due.
//
// The watchdog measures the job's time on a clock that never folds, and twenty minutes is a
// hard limit: every wait of the Internet-calls layer ends by then, and the job checks the
// limit after each FTP call as well as at the event points. When the time is up it deletes
// the file it was uploading, appends the trace with a last line that says so, and ends.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "diagnostics/procedure_steps.h"
#include "diagnostics/trace_log.h"
#include "ftp_client/cftp.h"
#include "upload_job/delivery_journal.h"
#include "upload_job/delivery_record.h"
#include "upload_job/delivery_recovery.h"
#include "upload_job/job_backend.h"
#include "upload_job/journal_file.h"
#include "upload_job/job_limits.h"
#include "upload_job/last_resort.h"
#include "upload_job/option_group.h"
#include "upload_job/parameter_line.h"
#include "upload_job/termination.h"

namespace upload_job {

using ftp_client::cFTP;
using ftp_client::layer::InternetCalls;
using ftp_client::layer::SteadyTime;

// How the job ended, as the process's exit status.
enum class ExitStatus : int {
  Uploaded = 0,
  ConnectionFailed = 1,
  FolderFailed = 2,
  UploadFailed = 3,
  NothingToUpload = 4,
  Watchdog = 5,
  Stopped = 6,  // a termination request (a signal, the console's Ctrl-C or close)
};

// The suffix of a file's temporary name while it is sent: consumers pass such files over.
inline constexpr const char* kTemporarySuffix = ".part";

// The tags that ask for more than plain FTP, and their highest values.
inline constexpr OptInTag kProtectionTag{"[T=", 3};
inline constexpr OptInTag kTemporaryNameTag{"[A=", 1};
inline constexpr OptInTag kVerifyTag{"[V=", 1};
inline constexpr OptInTag kRetriesTag{"[R=", 9};

// What the window needs from the world; tests replace any of it.
struct FrmMainEnvironment {
  std::string commandLine;    // the arguments, without the program's name
  std::string programFolder;  // the folder of the executable
  // Ends the process at once; in the job it never returns.
  std::function<void(ExitStatus)> endProcess;
  // The layer for what the parameters ask the job to speak.
  std::function<std::shared_ptr<InternetCalls>(Transport)> internetCallsFor;
  // Whether the layer it gives for FTP can go through a proxy ([X=..]).
  bool ftpTakesProxies = true;
  std::chrono::milliseconds watchdogLimit = kWatchdogLimit;
  // How long past the watchdog's limit the last resort waits before it ends a job that is
  // stuck where no deadline reaches; none: no last resort (tests that stay in one process).
  std::optional<std::chrono::milliseconds> lastResort;
  // Told how the upload goes: bytes sent, the file's length, milliseconds left before the
  // watchdog. None: nobody watches.
  std::function<void(std::int64_t sent, std::int64_t total, std::int64_t leftMs)> uploadProgress;
  // Told when the upload is over, whichever way it ended. None: nobody watches.
  std::function<void()> uploadEnded;
};

class Frm_Main {
 public:
  explicit Frm_Main(FrmMainEnvironment environment);
  ~Frm_Main();

  // The load step: the whole job, from the parameters to the log file and the end.
  void Form_Load();
  // The upload run.
  void ConnectUpload(std::int16_t NoZone);
  // Runs the timers that are due (the watchdog at once when the job's time is up).
  void ProcessPendingEvents();
  // The watchdog's tick.
  void Timer_Timer();
  // A request from outside to end the job (a signal, named), from any thread: every wait of
  // the layer ends at once, and the job ends as it would for the watchdog at its next step.
  // Under a notice (the console's close) it writes its log before the clean-up. One that
  // comes while the job already ends cleaning up (the watchdog's end) asks for what is under
  // way: it cuts no wait short.
  void RequestStop(const TerminationRequest& request);
  // The end of a job asked to end that did not answer in time, from any thread. Under a
  // notice a job that has written its log has answered: its clean-up goes on.
  void StopWithoutAnswer(const TerminationRequest& request);

  // Controls.
  std::string TxtServer;
  std::string TxtUser;
  std::string TxtPassword;
  std::string TxtFichier;        // holder of the local file path; "Fichier" is only its hint
  std::string TextDossierCible;  // holder of the remote folder
  // The displays show what their holders hold: [D=] and [F=] are stored once.
  const std::string& TextDossierFTP() const { return TextDossierCible; }
  const std::string& TextFichierFTP() const { return TxtFichier; }
  OptionGroup OptionCnx{2, 0};   // 0 "Active", 1 "Passive"
  // What the job asks beyond plain FTP ([T=..], [K=..], [H=..], [I=..], [A=1], [V=1], [R=..], [X=..]);
  // off by default.
  enum class Protection { None = 0, Tls = 1, Ssh = 2, ImplicitTls = 3 };
  Protection OptionProtection = Protection::None;  // explicit FTPS, SFTP or implicit FTPS; the server checked
  std::string TxtTrustFile;     // TLS: a PEM file of certificates to trust; SSH: a known_hosts file
  std::string TxtHostKey;       // SSH: the host key's fingerprint, as ssh-keygen -l prints it
  std::string TxtIdentityFile;  // SSH: a private key to log in with ([P=..] is its passphrase)
  std::optional<std::string> TxtProxy;  // [X=..] as written: the proxy every connection goes through
  std::optional<ftp_client::layer::ProxySettings> OptionProxy;  // the same, read
  bool OptionTemporaryName = false;     // sent as <name>.part, renamed once confirmed
  bool OptionVerify = false;            // the server's size compared with the bytes sent
  int OptionRetries = 0;                // resumptions after a lost connection
  diagnostics::TraceList& ListeLog = Lib_Tools_Data_Upload::ListeLog;

  // Window-level values.
  std::unique_ptr<cFTP> PvTFTP;

  ExitStatus Outcome() const { return outcome_; }

 private:
  void EndProcess(ExitStatus status);
  // Starts the watchdog's count: the reference reading and the layer's deadline.
  void StartWatchdog();
  // Milliseconds left before the watchdog ends the job (the whole limit before it starts).
  std::int64_t WatchdogLeftMs() const;
  bool TimeIsUp() const;
  // "Upload: Err: ended by the watchdog after ... ms", the start of the job's last line.
  std::string WatchdogEndText() const;
  // Appends the trace to the log file when [L=..] names one, then ends the process.
  void SaveLogAndEnd(ExitStatus status);
  // The framed line of an opt-in tag whose value the job does not know.
  void TraceRefusedTag(const OptInTag& tag, const std::string& value) const;
  // The steps of the load: the parameter line (from the command line, or the parameter file
  // it names, claimed; `unreadable` says why one could not be read), the tags into the
  // window's fields, the opt-in tags (false, traced, when one is refused), the client.
  std::string TakeParameterLine(diagnostics::ProcedureSteps& steps, std::optional<std::string>& unreadable);
  void ReadParameterTags(diagnostics::ProcedureSteps& steps, const std::string& parameterLine);
  bool ReadOptInTags(diagnostics::ProcedureSteps& steps, const std::string& parameterLine);
  // [X=..] into OptionProxy; false, traced, when it is not understood or cannot be used (in
  // active mode, or by a build whose FTP goes through the platform's library).
  bool ReadProxyTag();
  void CreateFtpClient();
  void ConfigureFtpClient();
  // Ends the job at once when its time is up or it was asked to end: called after each FTP
  // call and at every event point.
  void EndIfAsked();
  void WatchdogEnd();
  // Ends the job with `message` as its last line, the file being uploaded deleted first.
  void EndCleaningUp(const std::string& message, ExitStatus status);
  // The same with the log written first, for an end the system will force soon.
  void EndLoggingFirst(const std::string& message, ExitStatus status);
  // Resets the transfer and deletes the file being uploaded; what became of it, as the end
  // of the job's last line ("" when there was none).
  std::string CleanUpAbandoned();
  // The end from another thread (the last resort, a job that did not answer a request to
  // end): the trace as it stands and its last line, the log given kLastLogWait, then the end.
  void EndWithoutAnswer(const std::string& message, ExitStatus status);
  // Milliseconds since the job started.
  std::int64_t ElapsedMs() const;
  // A pause that ends early when the job is asked to end.
  void PauseUnlessAsked(std::chrono::milliseconds pause);
  void StartLastResort();
  // False, with the failure traced, when the throttled upload of the file cannot end before
  // the watchdog does.
  bool UploadFitsInTime(std::int16_t NoZone, const std::string& localPath);
  // The steps of the upload run: the connection (false, traced, when none), the target folder
  // (false when it could not be entered), the file sent, and the outcome's lines.
  bool ConnectToServer(diagnostics::ProcedureSteps& steps, std::int16_t NoZone);
  bool EnterTargetFolder(diagnostics::ProcedureSteps& steps, std::int16_t NoZone);
  void UploadTargetFile(diagnostics::ProcedureSteps& steps, std::int16_t NoZone);
  // What a delivery did: whether the file stands whole under its own name, and the plain
  // lines that say how (traced after "Upload: File:").
  struct Delivery {
    bool whole = false;
    std::vector<std::string> notes;
    // The failure's text, when a clean-up followed it or a size check found it.
    std::optional<std::string> failure;
  };
  // "Upload: File:", its notes, duration (since `start`) and size, or the framed failure.
  void TraceDelivery(std::int16_t NoZone, const Delivery& delivery, const std::string& localPath,
                     std::int64_t start, std::int32_t fileSize);
  // Sends the file: under a temporary name first with OptionTemporaryName (removed again
  // when the upload fails), then its size checked with OptionVerify.
  Delivery Deliver(std::int16_t NoZone, std::string& localPath, const std::string& remoteName,
                   std::int32_t& fileSize);
  // Whether the size the server tells matches what was sent; a mismatch is the delivery's failure.
  // Nothing when the server gave no answer (a lost connection).
  std::optional<bool> SizeMatches(const std::string& remoteName, std::int64_t sent,
                                  Delivery& delivery);
  // The same, while [R=n] has retries left: asked again on a new connection after a loss,
  // and the upload resumed after a size that differs.
  bool SizeChecked(std::int16_t NoZone, std::string& localPath, const std::string& remoteName, std::int32_t& fileSize,
                   Delivery& delivery);
  // A size that differs: the upload goes on from what the server holds (from byte 0 when it
  // holds more than was sent), as a retry; false when none is left or it fails.
  bool ResumeAfterMismatch(std::int16_t NoZone, std::string& localPath, const std::string& sentName,
                           std::int32_t& fileSize, Delivery& delivery);
  // After a lost connection outside the transfer: a retry of [R=n] (its pause, a new
  // connection, the line that says `what` it does); false when none is left or none connects.
  bool RetryAfterLoss(std::int16_t NoZone, const std::string& what);
  // The names this job's temporary files take (unique to the job: two jobs never touch
  // each other's).
  std::string TemporaryName(const std::string& remoteName) const;
  std::string BackupName(const std::string& remoteName) const;
  // The layer's waits back to the watchdog's deadline (none once the watchdog has ended).
  void RestoreDeadline();
  // The one recovery of a delivery that ended early, within kCleanupLimit: on the session
  // that sent the file (a session in doubt only for kSessionGrace), then on a fresh one.
  // `cut`: the job is ending (watchdog, signal), so that a file sent under its final name goes too.
  RecoveryReport Recover(std::int16_t NoZone, bool cut, bool sessionInDoubt);
  // The delivery record into this job's journal, before the step it guards.
  void WriteJournal();
  // The journal goes once nothing of the job's stands on the server; else it stays for the
  // next job to recover.
  void CloseJournal(bool cut);
  std::string JournalFolder() const;
  // Finishes the recovery of every journal a dead job left for this server and user.
  void RecoverLeftJournals(std::int16_t NoZone);
  void RecoverLeftJournal(std::int16_t NoZone, const std::string& path);
  // The recovery's lines after a failed delivery: what it mended, and framed what it could not.
  void TraceRecovery(std::int16_t NoZone, const RecoveryReport& report) const;
  // Sends the file; after a lost connection, up to OptionRetries times: a pause, a new
  // connection, and the upload resumed where the server's copy ends.
  bool UploadResuming(std::int16_t NoZone, std::string& localPath, const std::string& sentName,
                      std::int32_t& fileSize);
  // Sends the whole file under `sentName`. A server that will not write over a file
  // (proftpd's AllowOverwrite off) refuses it while a partial file of the job's own stands
  // there: that one is deleted, and the file sent once more.
  bool SendFromStart(std::int16_t NoZone, std::string& localPath, const std::string& sentName,
                     std::int32_t& fileSize);
  // Enters the target folder; after a lost connection, as a retry of [R=n] on a new one.
  std::optional<bool> EnterFolder(std::int16_t NoZone, const std::string& folder);
  bool Reconnect(std::int16_t NoZone);
  std::int64_t ResumePoint(const std::string& sentName, std::int64_t length);
  // Whether a retry after `pause` can send `octetsLeft` before the watchdog; traced if not.
  bool RetryFitsInTime(std::int16_t NoZone, std::chrono::milliseconds pause, std::int64_t octetsLeft);

  FrmMainEnvironment environment_;
  std::optional<std::int64_t> watchdogStart_;  // milliseconds; none: no reference set
  SteadyTime deadline_{};                      // the same limit, for the layer's waits
  std::int64_t timerLastRun_ = 0;
  std::int16_t zone_ = 0;
  std::string logPrefix_;
  ExitStatus outcome_ = ExitStatus::UploadFailed;
  std::unique_ptr<LastResort> lastResort_;
  std::string jobToken_;              // in the names of this job's temporary files
  std::int64_t startMs_ = 0;          // the job's start on the clock that never folds
  std::atomic<bool> interrupt_{false};       // every wait of the layer ends while it is up
  std::atomic<bool> stopRequested_{false};
  std::mutex stopMutex_;
  TerminationRequest stopRequest_;    // what asked the job to end
  bool cleaningUp_ = false;           // the job's end cleans up (under stopMutex_)
  std::atomic<bool> logClaimed_{false};  // the job's own end has begun writing its log
  std::int64_t uploadedOctets_ = 0;   // of the upload under way, as its progress tells
  int retriesUsed_ = 0;               // of OptionRetries, by this delivery
  DeliveryRecord record_;             // what the delivery has made on the server
  // The session stands in the folder the record's names are in: a session that logged in but
  // has not entered it would find none of them there.
  bool inDeliveryFolder_ = false;
  JournalFile journal_;               // the same on local disk
};

}  // namespace upload_job
