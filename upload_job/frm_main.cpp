/*
 * Runs one upload job from the first reading of its parameters to the end of the process.
 * Form_Load starts the watchdog, fills the window's fields from the tags, builds the client and
 * hands over to ConnectUpload. The client calls back while it works: its event points run the
 * timer and look for a request to end, and its step listener keeps the delivery record and the
 * journal current. An early end comes either on the job's own thread, which cleans up the server,
 * or from another thread, which only logs and ends. The two sides share the stop request, kept
 * under a mutex, and a few atomic flags.
 */
#include "upload_job/frm_main.h"

#include <cstdio>
#include <cstdlib>

#include "diagnostics/bounded_call.h"
#include "diagnostics/clock.h"
#include "diagnostics/module_state.h"
#include "diagnostics/procedure_steps.h"
#include "diagnostics/text_utils.h"
#include "ftp_client/layer/argument_checks.h"
#include "upload_job/parameter_line.h"
#include "upload_job/process.h"

using namespace Lib_Tools_Data_Upload;
using namespace diagnostics;

namespace upload_job {

Frm_Main::Frm_Main(FrmMainEnvironment environment)
    : environment_(std::move(environment)), jobToken_(UniqueJobToken()) {
  // The timer starts counting when the window is created.
  timerLastRun_ = Clocks().milliseconds();
}

Frm_Main::~Frm_Main() = default;

// A replaced endProcess may return, so code that calls this must be ready to go on. The fallback,
// std::_Exit, runs no destructors and no exit handlers: whatever must be saved is saved before the
// call.
void Frm_Main::EndProcess(ExitStatus status) {
  if (environment_.endProcess) {
    environment_.endProcess(status);
  } else {
    std::_Exit(static_cast<int>(status));
  }
}

void Frm_Main::StartWatchdog() {
  watchdogStart_ = Clocks().milliseconds();
  // Kept apart from watchdogStart_, which the clean-up resets: the elapsed time in the last line
  // must still count from the job's start.
  startMs_ = *watchdogStart_;
  // One millisecond past the limit: exactly twenty minutes is still allowed.
  deadline_ = std::chrono::steady_clock::now() + environment_.watchdogLimit + std::chrono::milliseconds(1);
}

std::int64_t Frm_Main::ElapsedMs() const { return Clocks().milliseconds() - startMs_; }

std::int64_t Frm_Main::WatchdogLeftMs() const {
  const std::int64_t elapsed = watchdogStart_ ? Clocks().milliseconds() - *watchdogStart_ : 0;
  return environment_.watchdogLimit.count() - elapsed;
}

// The limit itself is still in time: with a limit of 1200000 ms, 1200000 elapsed leaves 0 and the
// job goes on, 1200001 leaves -1 and it ends. Without a start reading the answer is false, which
// is how an end under way switches the watchdog off.
bool Frm_Main::TimeIsUp() const { return watchdogStart_ && WatchdogLeftMs() < 0; }

std::string Frm_Main::WatchdogEndText() const {
  return "Upload: Err: ended by the watchdog after " + std::to_string(environment_.watchdogLimit.count()) + " ms";
}

void Frm_Main::SaveLogAndEnd(ExitStatus status) {
  if (!TrimSpaces(logPrefix_).empty()) SauveTraceLog(logPrefix_);
  EndProcess(status);
}

void Frm_Main::ProcessPendingEvents() {
  auto steps = ProcedureSteps::SkipSilently();
  steps.Run(0, [&] {
    const std::int64_t now = Clocks().milliseconds();
    if (now - timerLastRun_ >= kWatchdogTick.count() || TimeIsUp()) {
      // Stamped before the tick runs, so that an event point reached while the tick is at work
      // does not find the timer still due.
      timerLastRun_ = now;
      Timer_Timer();
    }
  });
  EndIfAsked();
}

void Frm_Main::EndIfAsked() {
  auto steps = ProcedureSteps::SkipSilently();
  steps.Run(0, [&] {
    // The exchange takes the request once: the event points of the clean-up that follows do not
    // start a second end for it. A request to end goes before the watchdog when both are due.
    if (stopRequested_.exchange(false)) {
      TerminationRequest request;
      {
        // Copied under the lock because RequestStop writes it from another thread. The lock must
        // be released before the end begins: EndCleaningUp takes the same mutex, which is not
        // recursive.
        std::lock_guard<std::mutex> lock(stopMutex_);
        request = stopRequest_;
      }
      // The waits must work again for the clean-up.
      interrupt_ = false;
      const std::string message =
          "Upload: Err: ended by " + request.name + " after " + std::to_string(ElapsedMs()) + " ms";
      if (request.notice) {
        EndLoggingFirst(message + "; the system ends the job within " + std::to_string(request.notice->count()) +
                            " ms: the log is written before the clean-up",
                        ExitStatus::Stopped);
      } else {
        EndCleaningUp(message, ExitStatus::Stopped);
      }
    } else if (TimeIsUp()) {
      Timer_Timer();
    }
  });
}

// The order of the three writes matters. The job's thread acts on stopRequested_ and then lowers
// interrupt_; were interrupt_ raised last, it could go up again after that and cut the waits of
// the clean-up short.
void Frm_Main::RequestStop(const TerminationRequest& request) {
  std::lock_guard<std::mutex> lock(stopMutex_);
  // A request with a notice still passes during a clean-up: the next event point then writes the
  // log at once, before the system ends the process.
  if (cleaningUp_ && !request.notice) return;
  stopRequest_ = request;
  interrupt_ = true;
  stopRequested_ = true;
}

void Frm_Main::StopWithoutAnswer(const TerminationRequest& request) {
  if (request.notice && logClaimed_) return;
  EndWithoutAnswer("Upload: Err: ended by " + request.name + " after " + std::to_string(ElapsedMs()) + " ms; the job did not answer",
                   ExitStatus::Stopped);
}

void Frm_Main::PauseUnlessAsked(std::chrono::milliseconds pause) {
  using ftp_client::layer::kWaitSlice;
  // Sleeps in slices so that a request is noticed within one slice. If the slice were 100 ms, a
  // pause of 250 would sleep 100, 100 and 50, and leave -50, hence the test for more than zero.
  for (std::chrono::milliseconds left = pause; left.count() > 0 && !stopRequested_; left -= kWaitSlice) {
    Clocks().sleep(std::min(left, kWaitSlice));
  }
}

void Frm_Main::Timer_Timer() {
  auto steps = ProcedureSteps::SkipSilently();
  bool ends = false;
  steps.Run(0, [&] { ends = TimeIsUp(); });
  if (ends) WatchdogEnd();
}

void Frm_Main::WatchdogEnd() { EndCleaningUp(WatchdogEndText(), ExitStatus::Watchdog); }

std::string Frm_Main::CleanUpAbandoned() {
  auto steps = ProcedureSteps::SkipSilently();
  std::string outcome;
  steps.Run(0, [&] {
    // Without a client no command has gone out, so there is nothing to recover.
    if (!PvTFTP) return;
    // Past the deadline: the recovery has a time of its own.
    const RecoveryReport report = Recover(zone_, true, true);
    if (const std::string mended = report.Joined(); !mended.empty()) outcome = "; " + mended;
    // Comes after the recovery, whose results in the record decide whether the journal can go.
    CloseJournal(true);
  });
  return outcome;
}

void Frm_Main::EndCleaningUp(const std::string& message, ExitStatus status) {
  // Must come first: with the reading gone TimeIsUp is false, and the event points inside the
  // clean-up cannot start the watchdog's end again.
  watchdogStart_.reset();
  {
    std::lock_guard<std::mutex> lock(stopMutex_);
    cleaningUp_ = true;
    // A request without notice that came as this end began asks for this very end: the
    // clean-up's waits must work.
    if (stopRequested_ && !stopRequest_.notice) {
      stopRequested_ = false;
      interrupt_ = false;
    }
  }
  // The clean-up runs before the line is traced, so that the log's last line can also say what
  // became of the server's files.
  const std::string line = message + CleanUpAbandoned();
  TraceLogEncadre(zone_, -1, -1, line, "=", true);
  SaveLogAndEnd(status);
}

void Frm_Main::EndLoggingFirst(const std::string& message, ExitStatus status) {
  watchdogStart_.reset();
  TraceLogEncadre(zone_, -1, -1, message, "=", true);
  // Raised before the log is written: from here on StopWithoutAnswer leaves a job under notice
  // alone, and the two threads do not both write the log.
  logClaimed_ = true;
  if (!TrimSpaces(logPrefix_).empty()) SauveTraceLog(logPrefix_);
  CleanUpAbandoned();
  EndProcess(status);
}

void Frm_Main::StartLastResort() {
  if (!environment_.lastResort || !watchdogStart_) return;
  // Counts from now, not from the job's start: with 1199500 ms left and a lastResort of 10000, it
  // fires in 1209500 ms.
  const auto after = std::chrono::milliseconds(WatchdogLeftMs()) + *environment_.lastResort;
  lastResort_ = std::make_unique<LastResort>(
      after, [this] { EndWithoutAnswer(WatchdogEndText() + "; the job did not answer", ExitStatus::Watchdog); });
}

void Frm_Main::EndWithoutAnswer(const std::string& message, ExitStatus status) {
  auto steps = ProcedureSteps::SkipSilently();
  steps.Run(0, [&] { TraceLogEncadre(zone_, -1, -1, message, "=", true); });
  // The job's own thread may hold anything, the log's folder may hang: nothing here waits
  // longer than kLastLogWait.
  const std::string prefix = logPrefix_;
  // The call holds its own copy of the prefix, so it does not depend on this frame or on the
  // window's field.
  if (!TrimSpaces(prefix).empty()) FinishesWithin(kLastLogWait, [prefix] { SauveTraceLog(prefix); });
  EndProcess(status);
}

void Frm_Main::TraceRefusedTag(const OptInTag& tag, const std::string& value) const {
  // The tag's text already ends in "=", so a refused 7 for [T= reads "[T=7] is not understood:
  // [T=..] takes 0 to 3".
  const std::string values = tag.highest == 1 ? "0 or 1" : "0 to " + std::to_string(tag.highest);
  TraceLogEncadre(zone_, -1, -1,
                  "Upload: Err: " + std::string(tag.tagText) + value + "] is not understood: " +
                      std::string(tag.tagText) + "..] takes " + values + "; nothing was attempted",
                  "=", true);
}

// The command line is itself the parameter line unless it names a parameter file that yields one.
std::string Frm_Main::TakeParameterLine(ProcedureSteps& steps, std::optional<std::string>& unreadable) {
  std::string parameterLine = TrimSpaces(environment_.commandLine);
  if (const auto key = KeyOfCommandLine(parameterLine)) {
    // The set of characters tested below is given its length, 3, because its last one is a NUL, at
    // which a plain literal would end.
    const std::string path = ParameterFilePath(environment_.programFolder, *key);
    // A key that is a folder separator would name a file elsewhere: there is no such file.
    if (key->find_first_of(std::string("/\\\0", 3)) == std::string::npos) {
      steps.Run(0, [&] {
        const ParameterFile file = TakeParameterFile(path, jobToken_);
        if (file.line) parameterLine = *file.line;
        if (file.state == ParameterFile::State::Unreadable) {
          unreadable = "'" + path + "' could not be read; it was left in place: " + file.why;
        }
      });
    }
  }
  return parameterLine;
}

void Frm_Main::ReadParameterTags(ProcedureSteps& steps, const std::string& parameterLine) {
  const auto tag = [&](std::string_view tagText, const auto& store) {
    steps.Run(0, [&] {
      if (const auto value = ReadTag(parameterLine, tagText)) store(*value);
    });
  };
  tag("[Z=", [&](const std::string& v) {
    if (const auto n = ReadTagNumber(v)) zone_ = *n;
  });
  tag("[S=", [&](const std::string& v) { TxtServer = v; });
  tag("[U=", [&](const std::string& v) { TxtUser = v; });
  tag("[P=", [&](const std::string& v) {
    TxtPassword = v;
    // Hidden as soon as it is read, before later steps trace anything. The proxy's password below
    // is treated likewise, ahead of the refusals in ReadProxyTag.
    HideInTrace(v);
  });
  tag("[C=", [&](const std::string& v) {
    if (const auto n = ReadTagNumber(v)) OptionCnx.Select(*n);
  });
  tag("[D=", [&](const std::string& v) { TextDossierCible = v; });
  tag("[F=", [&](const std::string& v) { TxtFichier = v; });
  tag("[L=", [&](const std::string& v) { logPrefix_ = v; });
  tag("[K=", [&](const std::string& v) { TxtTrustFile = v; });
  tag("[H=", [&](const std::string& v) { TxtHostKey = v; });
  tag("[I=", [&](const std::string& v) { TxtIdentityFile = v; });
  tag("[X=", [&](const std::string& v) {
    TxtProxy = v;
    HideInTrace(ftp_client::layer::ProxyPasswordAsWritten(v));
  });
}

// Goes on after a refusal, so that one run traces each tag that is wrong. It relies on
// ReadParameterTags having filled the host key, the proxy and the connection mode.
bool Frm_Main::ReadOptInTags(ProcedureSteps& steps, const std::string& parameterLine) {
  bool refused = false;
  const auto optIn = [&](const OptInTag& optInTag, const auto& store) {
    steps.Run(0, [&] {
      const OptInValue read = ReadOptInTag(parameterLine, optInTag);
      if (read.refused) {
        refused = true;
        TraceRefusedTag(optInTag, *read.refused);
      }
      // Stored beside a refusal too; Form_Load ends the job on false before a client is made from
      // these values.
      store(read.value);
    });
  };
  optIn(kProtectionTag, [&](int v) { OptionProtection = static_cast<Protection>(v); });
  optIn(kTemporaryNameTag, [&](int v) { OptionTemporaryName = v == 1; });
  optIn(kVerifyTag, [&](int v) { OptionVerify = v == 1; });
  optIn(kRetriesTag, [&](int v) { OptionRetries = v; });
  if (!TxtHostKey.empty() && !ftp_client::layer::IsHostKeyFingerprint(TxtHostKey)) {
    refused = true;
    TraceLogEncadre(zone_, -1, -1,
                    "Upload: Err: [H=" + TxtHostKey +
                        "] is not understood: [H=..] takes SHA256: and the host key's fingerprint, as ssh-keygen -l "
                        "prints it; nothing was attempted",
                    "=", true);
  }
  // Last, because the proxy's rules depend on the protection read above.
  if (TxtProxy && !ReadProxyTag()) refused = true;
  return !refused;
}

bool Frm_Main::ReadProxyTag() {
  const auto refuse = [&](const std::string& why) {
    TraceLogEncadre(zone_, -1, -1, "Upload: Err: [X=" + why + "; nothing was attempted", "=", true);
    return false;
  };
  OptionProxy = ftp_client::layer::ReadProxySettings(*TxtProxy);
  if (!OptionProxy) {
    // Shows the text without its login, since this line goes into the trace.
    return refuse(ftp_client::layer::ProxyTextWithoutLogin(*TxtProxy) +
                  "] is not understood: [X=..] takes socks5://, socks5h:// or http://, then user:password@ when the "
                  "proxy wants a login, then its host and :port (#port after an IPv6 address; a SOCKS proxy's port "
                  "is 1080 when none is written)");
  }
  // SFTP carries everything over one connection, so the mode does not concern it: with a proxy,
  // [T=1][C=0] is refused here and [T=2][C=0] passes.
  if (OptionProtection != Protection::Ssh && !OptionCnx.Value(1)) {
    return refuse("..] needs passive mode, [C=1]: a data connection in active mode cannot come through a proxy");
  }
  if (OptionProtection != Protection::Ssh && !environment_.ftpTakesProxies) {
    return refuse("..] cannot be used by this build: its FTP runs on the platform's Internet library, which is not "
                  "given the job's proxy");
  }
  return true;
}

void Frm_Main::CreateFtpClient() {
  // Only [T=2] asks for the SFTP layer; 0, 1 and 3 speak FTP, with or without TLS. The deadline is
  // handed over next, so StartWatchdog must have run.
  PvTFTP = std::make_unique<cFTP>(
      environment_.internetCallsFor(OptionProtection == Protection::Ssh ? Transport::Sftp : Transport::Ftp));
  PvTFTP->SetDeadline(deadline_);
  PvTFTP->SetInterrupt(&interrupt_);
  PvTFTP->SetPendingEventsProcessor([this] { ProcessPendingEvents(); });
  PvTFTP->SetRemoteStepListener([this](const cFTP::RemoteStep& step) {
    // The record takes the step in before the journal is written, so that the copy on disk
    // includes it.
    record_.Apply(step);
    WriteJournal();
  });
  PvTFTP->SetFileTransferProgressListener([this](std::int32_t sent, std::int32_t total) {
    uploadedOctets_ = sent;
    if (environment_.uploadProgress) environment_.uploadProgress(sent, total, WatchdogLeftMs());
  });
}

void Frm_Main::ConfigureFtpClient() {
  PvTFTP->SetModeActive();
  PvTFTP->SetTransferBinary();
  if (OptionProtection == Protection::Tls || OptionProtection == Protection::ImplicitTls) {
    PvTFTP->SetSecurity(
        ftp_client::layer::TlsSettings{true, TxtTrustFile, OptionProtection == Protection::ImplicitTls});
  }
  if (OptionProtection == Protection::Ssh) {
    PvTFTP->SetSecurity(ftp_client::layer::SshSettings{TxtHostKey, TxtTrustFile, TxtIdentityFile});
  }
  if (OptionProxy) PvTFTP->SetProxy(*OptionProxy);
}

void Frm_Main::Form_Load() {
  auto steps = ProcedureSteps::SkipSilently();
  steps.Run(0, [&] { StartWatchdog(); });
  std::optional<std::string> unreadable;  // the parameter file and why, when it could not be read
  const std::string parameterLine = TakeParameterLine(steps, unreadable);
  NoZoneMax = 8;
  if (unreadable) {
    // Left in place for its starter to see: the job runs nothing it could not read.
    TraceLogEncadre(zone_, -1, -1, "Upload: Err: the parameter file " + *unreadable, "=", true);
    outcome_ = ExitStatus::ConnectionFailed;
    // The tags have not been read at this point, so no log prefix is known and SaveLogAndEnd would
    // save nothing.
    TellOfTraceWithoutLog("a parameter file could not be read, so there is no log file to write the job's trace to:");
    EndProcess(outcome_);
    return;
  }

  ReadParameterTags(steps, parameterLine);
  if (!ReadOptInTags(steps, parameterLine)) {
    // A value the job does not know could mean anything: nothing is attempted.
    outcome_ = ExitStatus::ConnectionFailed;
    SaveLogAndEnd(outcome_);
    return;
  }
  steps.Run(0, [&] { StartLastResort(); });

  steps.Run(0, [&] { CreateFtpClient(); });
  // The client is still null when the step above did not complete.
  if (PvTFTP) ConfigureFtpClient();
  steps.Run(0, [&] { ConnectUpload(zone_); });
  // Catches a request or a time limit that came up after the run's last event point. Otherwise
  // outcome_ stands; it starts as UploadFailed, so a run that sets nothing does not pass for a
  // success.
  EndIfAsked();
  SaveLogAndEnd(outcome_);
}

}  // namespace upload_job
