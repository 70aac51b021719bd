// cFTP: remote folder and file operations, one request each.
#include <cstdint>

#include "diagnostics/module_state.h"
#include "diagnostics/procedure_steps.h"
#include "diagnostics/text_utils.h"
#include "diagnostics/trace_log.h"
#include "ftp_client/cftp.h"
#include "ftp_client/layer/internet_limits.h"

namespace ftp_client {

using namespace Lib_Tools_Data_Upload;
using namespace diagnostics;
using namespace layer;
using dir_listing::cDirList;
using dir_listing::DateTime;

bool cFTP::SingleRequest(std::int16_t NoZone, const char* source, std::int32_t line,
                         const std::string& errorName, const std::function<bool()>& request) {
  auto steps = ProcedureSteps::RecordAndReport(source, -1);
  bool done = false;
  steps.Run(line, [&] { done = request(); });
  if (!done) CallFailed(LastCode(steps, line + 10), NoZone, errorName, "Err: FTP: " + errorName + " (");
  return done;
}

bool cFTP::RenameFTPFile(std::int16_t NoZone, const std::string& sExisting, const std::string& sNewName) {
  return SingleRequest(NoZone, "Cls_FTP:RenameFTPFile", 780, "RenameFTPFile",
                       [&] { return calls_->RenameFile(ConnectionHandle, sExisting, sNewName); });
}

bool cFTP::CreateFTPDirectory(std::int16_t NoZone, const std::string& sDirectory) {
  return SingleRequest(NoZone, "Cls_FTP:CreateFTPDirectory", 920, "CreateFTPDirectory",
                       [&] { return calls_->CreateFolder(ConnectionHandle, sDirectory); });
}

bool cFTP::RemoveFTPDirectory(std::int16_t NoZone, const std::string& sDirectory) {
  return SingleRequest(NoZone, "Cls_FTP:RemoveFTPDirectory", 1060, "RemoveFTPDirectory",
                       [&] { return calls_->RemoveFolder(ConnectionHandle, sDirectory); });
}

bool cFTP::DeleteFTPFile(std::int16_t NoZone, const std::string& FichierFTP) {
  auto steps = ProcedureSteps::RecordAndReport("Cls_FTP:DeleteFTPFile", -1);
  bool done = false;
  steps.Run(1200, [&] { done = calls_->DeleteRemoteFile(ConnectionHandle, FichierFTP); });
  if (!done) {
    CallFailed(LastCode(steps, 1210), NoZone, "DeleteFTPFile", "Err: FTP: DeleteFTPFile '" + FichierFTP + "' (");
    return false;
  }
  TraceLog(-1, -1, -1, "FTP: DeleteFTPFile Ok: '" + FichierFTP + "'", false);
  return true;
}

std::string cFTP::GetFTPDirectory() {
  auto steps = ProcedureSteps::RecordAndReport("Cls_FTP:GetFTPDirectory", -1);
  std::string directory;
  bool done = false;
  steps.Run(2580, [&] { done = calls_->GetCurrentFolder(ConnectionHandle, directory); });
  if (!done) {
    CallFailed(LastCode(steps, 2590), -1, "FtpGetCurrentDirectory", "Err: FTP: FtpGetCurrentDirectory (");
    return {};
  }
  // The text stops at its first zero character.
  return directory.substr(0, directory.find('\0'));
}

std::optional<bool> cFTP::SetFTPDirectory(std::int16_t NoZone, const std::string& Dossier) {
  auto steps = ProcedureSteps::RecordAndReport("Cls_FTP:SetFTPDirectory", NoZone);
  if (TrimSpaces(Dossier).empty()) return std::nullopt;
  bool done = false;
  steps.Run(2720, [&] { done = calls_->SetCurrentFolder(ConnectionHandle, Dossier); });
  if (done) {
    TraceLog(NoZone, -1, -1, "FTP: FtpSetCurrentDirectory Ok: '" + Dossier + "'", false);
    return true;
  }
  ErrorOut(LastCode(steps, 2730), "FtpSetCurrentDirectory");
  // A refused step up to the parent folder leaves no mark but LastErrorText.
  if (Dossier == "..") return false;
  TraceFailure(NoZone, "Err: FTP: FtpSetCurrentDirectory '" + Dossier + "' (" + LastErrorText + ")");
  return false;
}

bool cFTP::ReplaceStep(ProcedureSteps& steps, std::int16_t NoZone, const std::string& from, const std::string& to,
                       std::uint32_t& code) {
  TellStep(RemoteChange::Rename, from, StepOutcome::Intent, to);
  bool renamed = false;
  steps.Run(4120, [&] { renamed = calls_->RenameFile(ConnectionHandle, from, to); });
  if (!renamed) {
    code = LastCode(steps, 4130);
    TellStep(RemoteChange::Rename, from, FailureOutcome(code), to);
    return false;
  }
  TellStep(RemoteChange::Rename, from, StepOutcome::Done, to);
  if (NoZone != kUntraced) TraceLog(NoZone, -1, -1, "FTP: ReplaceFTPFile: '" + from + "' renamed to '" + to + "'", false);
  return true;
}

bool cFTP::ReplaceFTPFile(std::int16_t NoZone, const std::string& sExisting, const std::string& sNewName,
                          const std::string& sBackupName) {
  auto steps = ProcedureSteps::RecordAndReport("Cls_FTP:ReplaceFTPFile", -1);
  ReplaceNames names{sExisting, sNewName, sBackupName,
                     "Err: FTP: ReplaceFTPFile '" + sExisting + "' / '" + sNewName + "' (", ""};
  // Another client may move the final name aside, or take it, between two of our renames:
  // the round is played again, a bounded number of times.
  for (int round = 1; round <= layer::kReplaceRounds; ++round) {
    switch (ReplaceRound(steps, NoZone, names)) {
      case ReplaceEnd::Renamed: return true;
      case ReplaceEnd::MovedIn: DeleteBackup(steps, NoZone, sBackupName); return true;
      case ReplaceEnd::Failed: return false;
      case ReplaceEnd::Contended: break;
    }
  }
  // A server that will not let the old copy step aside ends here too: its refusal is the answer.
  LastErrorText = names.refusal;
  TraceFailure(NoZone, names.failure + names.refusal + ")");
  return false;
}

std::optional<bool> cFTP::NameStands(const std::string& name) {
  const RemoteAnswer answer = AskRemoteSize(name);
  if (answer.sessionInDoubt) return std::nullopt;
  return answer.done;
}

cFTP::ReplaceEnd cFTP::ReplaceRound(ProcedureSteps& steps, std::int16_t NoZone, ReplaceNames& names) {
  const auto refused = [](std::uint32_t code) { return FailureOutcome(code) == StepOutcome::Refused; };
  std::uint32_t code = 0;
  // The usual way: one rename, over the old copy.
  if (ReplaceStep(steps, kUntraced, names.existing, names.target, code)) return ReplaceEnd::Renamed;
  // A rename that got no answer may or may not have happened: no further step is taken on a
  // guess (the caller's record knows what to ask).
  if (!refused(code)) {
    CallFailed(code, NoZone, "RenameFTPFile", names.failure);
    return ReplaceEnd::Failed;
  }
  ErrorOut(code, "RenameFTPFile");
  names.refusal = LastErrorText;
  // Servers that will not rename over a file: the old copy steps aside first.
  if (!ReplaceStep(steps, NoZone, names.target, names.backup, code)) return AsideRefused(steps, NoZone, names, code);
  if (ReplaceStep(steps, NoZone, names.existing, names.target, code)) return ReplaceEnd::MovedIn;
  return MoveInRefused(steps, NoZone, names, code);
}

cFTP::ReplaceEnd cFTP::AsideRefused(ProcedureSteps& steps, std::int16_t NoZone, const ReplaceNames& names,
                                    std::uint32_t code) {
  if (FailureOutcome(code) != StepOutcome::Refused) {
    CallFailed(code, NoZone, "RenameFTPFile", names.failure);
    return ReplaceEnd::Failed;
  }
  // Another client may have moved the final name aside meanwhile (and another file may have
  // taken it since: a round to play again). Where it is gone, the plain rename may do now.
  const std::optional<bool> stands = NameStands(names.target);
  if (!stands) {
    TraceFailure(NoZone, names.failure + LastErrorText + ")");
    return ReplaceEnd::Failed;
  }
  if (*stands) return ReplaceEnd::Contended;
  TraceLog(NoZone, -1, -1, "FTP: ReplaceFTPFile: no '" + names.target + "' to set aside: renaming again", false);
  if (ReplaceStep(steps, kUntraced, names.existing, names.target, code)) return ReplaceEnd::Renamed;
  if (FailureOutcome(code) != StepOutcome::Refused) {
    CallFailed(code, NoZone, "RenameFTPFile", names.failure);
    return ReplaceEnd::Failed;
  }
  if (NameStands(names.target) == true) return ReplaceEnd::Contended;
  // No file stands in the way, and the server still says no: its first refusal is the answer.
  LastErrorText = names.refusal;
  TraceFailure(NoZone, names.failure + names.refusal + ")");
  return ReplaceEnd::Failed;
}

cFTP::ReplaceEnd cFTP::MoveInRefused(ProcedureSteps& steps, std::int16_t NoZone, const ReplaceNames& names,
                                     std::uint32_t code) {
  const bool refusal = FailureOutcome(code) == StepOutcome::Refused;
  // Another client's file took the final name after the old copy stepped aside: the copy
  // aside is older than what stands there now, and goes; the round is played again.
  if (refusal && NameStands(names.target) == true) {
    if (DiscardRemoteFile(steps, 4140, names.backup)) {
      TraceLog(NoZone, -1, -1, "FTP: ReplaceFTPFile: '" + names.target + "' was taken meanwhile: '" + names.backup +
                                   "' deleted",
               false);
      return ReplaceEnd::Contended;
    }
    CallFailed(LastCode(steps, 4150), NoZone, "DeleteFTPFile",
               "Err: FTP: ReplaceFTPFile: the old copy '" + names.backup + "' could not be deleted (");
    return ReplaceEnd::Failed;
  }
  CallFailed(code, NoZone, "RenameFTPFile", names.failure);
  // The old copy goes back where it was, if the server said no to the new one.
  if (refusal && !ReplaceStep(steps, NoZone, names.backup, names.target, code)) {
    CallFailed(code, NoZone, "RenameFTPFile", "Err: FTP: ReplaceFTPFile: the old copy stays as '" + names.backup + "' (");
  }
  return ReplaceEnd::Failed;
}

void cFTP::DeleteBackup(ProcedureSteps& steps, std::int16_t NoZone, const std::string& sBackupName) {
  if (DiscardRemoteFile(steps, 4140, sBackupName)) {
    TraceLog(NoZone, -1, -1, "FTP: ReplaceFTPFile: '" + sBackupName + "' deleted", false);
    return;
  }
  CallFailed(LastCode(steps, 4150), NoZone, "DeleteFTPFile",
             "Err: FTP: ReplaceFTPFile: the old copy '" + sBackupName + "' could not be deleted (");
}

std::optional<std::int64_t> cFTP::RemoteFileSize(const std::string& FichierFTP) {
  auto steps = ProcedureSteps::RecordAndReport("Cls_FTP:RemoteFileSize", -1);
  std::uint64_t size = 0;
  bool told = false;
  steps.Run(4210, [&] { told = calls_->RemoteFileSize(ConnectionHandle, FichierFTP, size); });
  if (!told || size > static_cast<std::uint64_t>(INT64_MAX)) return std::nullopt;
  return static_cast<std::int64_t>(size);
}

}  // namespace ftp_client
