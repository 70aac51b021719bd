// cFTP: construction, the connection, the setters, the properties and ErrorOut.
#include <algorithm>
#include <limits>

#include "diagnostics/error_reporter.h"
#include "diagnostics/module_state.h"
#include "diagnostics/procedure_steps.h"
#include "diagnostics/trace_log.h"
#include "ftp_client/cftp.h"
#include "ftp_client/layer/internet_error_codes.h"

namespace ftp_client {

using namespace Lib_Tools_Data_Upload;
using namespace diagnostics;
using namespace layer;
using dir_listing::cDirList;
using dir_listing::DateTime;

namespace {

constexpr const char* kAgentName = "eFelsk FTP Client";

}  // namespace

// A new object starts in ASCII transfer and active mode (flags 0) and contacts no server. Network
// work goes through the shared calls_ object.
cFTP::cFTP(std::shared_ptr<InternetCalls> calls) : calls_(std::move(calls)) {
  TransferType = kTransferTypeAscii;
  ConnectFlags = 0;
  ConnectionHandle = NetHandle::Null;
}

// The handle alone decides and the server is not asked, so a session that has dropped still counts
// as open while the handle is set.
bool cFTP::IsOpenConnection() { return ConnectionHandle != NetHandle::Null; }

// The list is created on first use, and later calls return the same shared object.
std::shared_ptr<cDirList> cFTP::Directory() {
  auto steps = ProcedureSteps::RecordAndReport("Cls_FTP:Directory", -1);
  steps.Run(120, [&] {
    if (!DirectoryList) DirectoryList = std::make_shared<cDirList>();
  });
  return DirectoryList;
}

std::string cFTP::GetLastErrorMessage() { return LastErrorText; }

// The message must already hold the error text, because nothing is looked up here; CallFailed puts
// the two in order.
void cFTP::TraceFailure(std::int16_t zone, const std::string& message) {
  TraceLogEncadre(zone, -1, -1, message, "=", true);
  FTPErrorFlag = true;
}

// Call this directly after the failed call, before another one can replace the code. The result
// stays 0 if the step does not complete, and FailureOutcome reads 0 as Unknown.
std::uint32_t cFTP::LastCode(ProcedureSteps& steps, std::int32_t line) {
  std::uint32_t code = 0;
  steps.Run(line, [&] { code = calls_->LastErrorCode(); });
  return code;
}

// ErrorOut has to run first, since it fills the LastErrorText used in the trace. The messageStart
// passed in ends with an open bracket, as in "Err: FTP: InternetOpen (", which is closed here.
void cFTP::CallFailed(std::uint32_t code, std::int16_t zone, const std::string& errorName,
                      const std::string& messageStart) {
  ErrorOut(code, errorName);
  TraceFailure(zone, messageStart + LastErrorText + ")");
}

// The result of the close is dropped, so a caller that needs the server's confirmation must close
// the handle itself, as Sending::Confirm does. Clearing the handle keeps it from being closed
// twice.
void cFTP::CloseRemoteFile(ProcedureSteps& steps, std::int32_t line) {
  if (FileHandle == NetHandle::Null) return;
  steps.Run(line, [&] { calls_->CloseHandle(FileHandle); });
  FileHandle = NetHandle::Null;
}

bool cFTP::DiscardRemoteFile(ProcedureSteps& steps, std::int32_t line, const std::string& name) {
  // Reset, not closed: a close would tell the server the file is whole, and a server still
  // taking what was on the way would hold the session until it had.
  if (FileHandle != NetHandle::Null) steps.Run(line, [&] { calls_->AbortTransfer(FileHandle); });
  FileHandle = NetHandle::Null;
  // Intent is told before the request leaves and the outcome after it, so a listener left with
  // only an Intent knows that the fate of the remote file is open.
  TellStep(RemoteChange::Delete, name, StepOutcome::Intent);
  bool deleted = false;
  steps.Run(line, [&] { deleted = calls_->DeleteRemoteFile(ConnectionHandle, name); });
  TellStep(RemoteChange::Delete, name, deleted ? StepOutcome::Done : FailureOutcome(LastCode(steps, line)));
  return deleted;
}

void cFTP::SetRemoteStepListener(std::function<void(const RemoteStep&)> listener) {
  remoteStepListener_ = std::move(listener);
}

void cFTP::TellStep(RemoteChange change, const std::string& name, StepOutcome outcome, const std::string& newName) {
  if (remoteStepListener_) remoteStepListener_(RemoteStep{change, name, newName, outcome});
}

// An extended error means the server answered and said no. With any other code the request may or
// may not have taken effect, hence Unknown.
cFTP::StepOutcome cFTP::FailureOutcome(std::uint32_t code) {
  return code == kErrorExtendedError ? StepOutcome::Refused : StepOutcome::Unknown;
}

// Unlike DiscardRemoteFile, this sends no delete: whatever the server has kept of the file stays
// there, and ConnectionHandle is left as it is.
void cFTP::ResetUploadUnderWay() {
  auto steps = ProcedureSteps::RecordAndReport("Cls_FTP:ResetUploadUnderWay", -1);
  if (FileHandle != NetHandle::Null) steps.Run(4040, [&] { calls_->AbortTransfer(FileHandle); });
  FileHandle = NetHandle::Null;
}

// Turns the result of a call into an answer for the caller. On success it returns early, so
// LastErrorText still holds the text of an earlier failure; on failure a missing server reply
// marks the session as in doubt.
cFTP::RemoteAnswer cFTP::Answer(ProcedureSteps& steps, std::int32_t line, bool done, const std::string& errorName) {
  RemoteAnswer answer;
  answer.done = done;
  if (done) return answer;
  const std::uint32_t code = LastCode(steps, line);
  ErrorOut(code, errorName);
  answer.why = LastErrorText;
  answer.sessionInDoubt = FailureOutcome(code) == StepOutcome::Unknown;
  return answer;
}

cFTP::RemoteAnswer cFTP::AskRemoteSize(const std::string& FichierFTP) {
  auto steps = ProcedureSteps::RecordAndReport("Cls_FTP:AskRemoteSize", -1);
  std::uint64_t size = 0;
  bool told = false;
  steps.Run(4050, [&] { told = calls_->RemoteFileSize(ConnectionHandle, FichierFTP, size); });
  RemoteAnswer answer = Answer(steps, 4060, told, "RemoteFileSize");
  // The cap comes before the cast, which would otherwise turn a size of 2^63 or more into a
  // negative number. The size means something only when done is true.
  answer.size = static_cast<std::int64_t>(std::min<std::uint64_t>(size, INT64_MAX));
  return answer;
}

cFTP::RemoteAnswer cFTP::RemoveRemoteFile(const std::string& FichierFTP) {
  auto steps = ProcedureSteps::RecordAndReport("Cls_FTP:RemoveRemoteFile", -1);
  TellStep(RemoteChange::Delete, FichierFTP, StepOutcome::Intent);
  bool deleted = false;
  steps.Run(4070, [&] { deleted = calls_->DeleteRemoteFile(ConnectionHandle, FichierFTP); });
  RemoteAnswer answer = Answer(steps, 4080, deleted, "DeleteFTPFile");
  // Answer has already read the error code, so the outcome is taken from sessionInDoubt instead of
  // asking for the code a second time.
  TellStep(RemoteChange::Delete, FichierFTP,
           deleted ? StepOutcome::Done : answer.sessionInDoubt ? StepOutcome::Unknown : StepOutcome::Refused);
  return answer;
}

cFTP::RemoteAnswer cFTP::MoveRemoteFile(const std::string& sExisting, const std::string& sNewName) {
  auto steps = ProcedureSteps::RecordAndReport("Cls_FTP:MoveRemoteFile", -1);
  TellStep(RemoteChange::Rename, sExisting, StepOutcome::Intent, sNewName);
  bool renamed = false;
  steps.Run(4090, [&] { renamed = calls_->RenameFile(ConnectionHandle, sExisting, sNewName); });
  RemoteAnswer answer = Answer(steps, 4100, renamed, "RenameFTPFile");
  TellStep(RemoteChange::Rename, sExisting,
           renamed ? StepOutcome::Done : answer.sessionInDoubt ? StepOutcome::Unknown : StepOutcome::Refused, sNewName);
  return answer;
}

bool cFTP::OpenConnection(std::int16_t NoZone, const std::string& sServer, const std::string& sUser,
                          const std::string& sPassword) {
  auto steps = ProcedureSteps::RecordAndReport("Cls_FTP:OpenConnection", NoZone);
  if (ConnectionHandle != NetHandle::Null) {
    steps.Run(240, [&] { calls_->CloseHandle(ConnectionHandle); });
    ConnectionHandle = NetHandle::Null;
  }
  bool online = false;
  steps.Run(270, [&] { online = calls_->CheckNetwork(); });
  if (!online) {
    FTPErrorFlag = true;
    return false;
  }
  // The root of an earlier connection is released: a new one takes its place.
  if (InternetHandle != NetHandle::Null) {
    steps.Run(275, [&] { calls_->CloseHandle(InternetHandle); });
    InternetHandle = NetHandle::Null;
  }
  steps.Run(280, [&] { InternetHandle = calls_->OpenRoot(kAgentName); });
  if (InternetHandle == NetHandle::Null) {
    CallFailed(LastCode(steps, 300), NoZone, "InternetOpen", "Err: FTP: InternetOpen (");
  }
  bool settled = steps.Run(335, [&] { calls_->SetTls(Security); });
  if (SshSecurity) settled = steps.Run(336, [&] { calls_->SetSsh(*SshSecurity); }) && settled;
  if (Proxy) settled = steps.Run(337, [&] { calls_->SetProxy(Proxy); }) && settled;
  // Never in clear text when TLS is required and could not be asked for, never to a host
  // whose key could not be given to check, never around a proxy that could not be given.
  if (settled || (!Security.required && !SshSecurity && !Proxy)) {
    steps.Run(340, [&] {
      ConnectionHandle = calls_->Connect(InternetHandle, sServer, 0, sUser, sPassword,
                                         static_cast<std::uint32_t>(ConnectFlags));
    });
  }
  if (ConnectionHandle == NetHandle::Null) {
    CallFailed(LastCode(steps, 360), NoZone, "InternetConnect", "Err: FTP: InternetConnect (");
    return false;
  }
  if (Proxy) TraceLog(NoZone, -1, -1, "FTP: Proxy: " + ProxyUrl(*Proxy), false);
  if (Security.required || SshSecurity) {
    std::string protection;
    steps.Run(410, [&] { protection = calls_->SecurityText(ConnectionHandle); });
    TraceLog(NoZone, -1, -1, std::string(Security.required ? "FTP: TLS: " : "FTP: SSH: ") + protection, false);
  }
  return true;
}

// The connection is closed before the root it was opened from. FileHandle is only forgotten,
// without a close of its own.
void cFTP::CloseConnection() {
  auto steps = ProcedureSteps::RecordAndReport("Cls_FTP:CloseConnection", -1);
  if (ConnectionHandle != NetHandle::Null) {
    steps.Run(540, [&] { calls_->CloseHandle(ConnectionHandle); });
  }
  ConnectionHandle = NetHandle::Null;
  FileHandle = NetHandle::Null;
  steps.Run(570, [&] { calls_->CloseHandle(InternetHandle); });
  InternetHandle = NetHandle::Null;
}

// The type is read each time a file is opened, so a change applies from the next transfer, even
// within an open connection.
void cFTP::SetTransferASCII() { TransferType = kTransferTypeAscii; }
void cFTP::SetTransferBinary() { TransferType = kTransferTypeBinary; }
// The flags are read only in OpenConnection, so changing the mode does not affect a connection
// that is already open.
void cFTP::SetModeActive() { ConnectFlags = 0; }
void cFTP::SetModePassive() { ConnectFlags = static_cast<std::int32_t>(kFlagPassive); }
// Only stored here; calls_ receives the settings at the next OpenConnection.
void cFTP::SetSecurity(const TlsSettings& settings) { Security = settings; }

void cFTP::SetSecurity(const SshSettings& settings) { SshSecurity = settings; }

void cFTP::SetProxy(const ProxySettings& proxy) { Proxy = proxy; }

void cFTP::SetDeadline(std::optional<SteadyTime> deadline) { calls_->SetDeadline(deadline); }
// The flag is passed as a pointer, so it must stay alive as long as calls_ may read it.
void cFTP::SetInterrupt(const std::atomic<bool>* interrupt) { calls_->SetInterrupt(interrupt); }

void cFTP::SetFileTransferProgressListener(FileTransferProgressListener listener) {
  fileTransferProgress_ = std::move(listener);
}

// The processor runs inside the upload after each chunk, so a slow one holds up the transfer.
void cFTP::SetPendingEventsProcessor(std::function<void()> processor) {
  processPendingEvents_ = std::move(processor);
}

bool cFTP::LastFailureLostTheConnection() const {
  switch (lastErrorCode_) {
    case kErrorTimeout:
    case kErrorNameNotResolved:
    case kErrorCannotConnect:
    case kErrorConnectionAborted:
    case kErrorSessionAborted:
    case kErrorDisconnected:
    // A proxy that is down or does not answer, as a server that cannot be reached.
    case kErrorProxyUnreachable: return true;
    // The server's own word that the connection, not the request, failed (RFC 959, 4yz).
    case kErrorExtendedError: return lastReplyCode_ == 421 || lastReplyCode_ == 425 || lastReplyCode_ == 426;
    default: return false;
  }
}

void cFTP::ErrorOut(std::uint32_t code, const std::string& errorName) {
  auto steps = ProcedureSteps::RecordAndReport("Cls_FTP:ErrorOut", -1);
  lastErrorCode_ = code;
  lastReplyCode_ = 0;
  std::string systemText;
  steps.Run(3750, [&] { systemText = calls_->ErrorMessageText(code); });
  steps.Run(3760, [&] {
    LastErrorText = NettoieTexte(errorName + " Err: " + std::to_string(code) + " Message: " + systemText);
  });
  if (code == kErrorExtendedError) {
    // The server answered with an error: its own words say it best.
    steps.Run(3780, [&] {
      LastErrorText = NettoieTexte(calls_->LastResponseText());
      lastReplyCode_ = calls_->LastReplyCode();
    });
  }
}

// Only the upper end is capped: 3000000000 becomes 2147483647, where a bare cast would give
// -1294967296.
std::int32_t SaturatedCount(std::int64_t count) {
  constexpr auto kMax = std::numeric_limits<std::int32_t>::max();
  return count > kMax ? kMax : static_cast<std::int32_t>(count);
}

}  // namespace ftp_client
