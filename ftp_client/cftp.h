#pragma once
// The FTP client: one connection to one server through the Internet-calls layer. Every
// failure of the layer becomes LastErrorText (ErrorOut), a framed "Err: FTP: " trace entry
// and FTPErrorFlag; no failure reaches the caller except through results.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "diagnostics/procedure_steps.h"
#include "dir_listing/dir_list.h"
#include "ftp_client/layer/internet_calls.h"

namespace ftp_client {

class cFTP {
 public:
  using FileTransferProgressListener =
      std::function<void(std::int32_t lCurrentBytes, std::int32_t lTotalBytes)>;

  explicit cFTP(std::shared_ptr<layer::InternetCalls> calls);

  bool IsOpenConnection();
  std::shared_ptr<dir_listing::cDirList> Directory();
  std::string GetLastErrorMessage();
  // sPassword is passed on to the server; it is never kept in the object nor traced.
  bool OpenConnection(std::int16_t NoZone, const std::string& sServer, const std::string& sUser,
                      const std::string& sPassword);
  void CloseConnection();
  bool SimpleFTPPutFile(std::int16_t NoZone, const std::string& FichierLocal,
                        const std::string& FichierFTP);
  bool RenameFTPFile(std::int16_t NoZone, const std::string& sExisting, const std::string& sNewName);
  bool CreateFTPDirectory(std::int16_t NoZone, const std::string& sDirectory);
  bool RemoveFTPDirectory(std::int16_t NoZone, const std::string& sDirectory);
  bool DeleteFTPFile(std::int16_t NoZone, const std::string& FichierFTP);
  // The names are trimmed in place; FileSize receives the local file's length (see
  // cftp_upload.cpp for files of 2 GiB or more).
  bool FTPUploadFile(std::int16_t NoZone, std::string& FichierLocal, std::string& FichierFTP,
                     std::int32_t& FileSize);
  // The same upload, continued from byte `fromOctet` of the local file: the server keeps what
  // it holds before it (REST and STOR, or APPE). Its failures read as FTPUploadFile's.
  bool ResumeUpload(std::int16_t NoZone, std::string& FichierLocal, std::string& FichierFTP, std::int64_t fromOctet,
                    std::int32_t& FileSize);
  bool FTPDownloadFile(std::int16_t NoZone, std::string& FichierLocal, std::string& FichierFTP);
  bool SimpleFTPGetFile(std::int16_t NoZone, const std::string& FichierLocal,
                        const std::string& FichierFTP);
  std::string GetFTPDirectory();
  // Empty when the name is blank (nothing attempted), else whether the change succeeded.
  std::optional<bool> SetFTPDirectory(std::int16_t NoZone, const std::string& Dossier);
  // Size in bytes; -1 when nothing matches, -2 when the query failed.
  std::int32_t GetFTPFileSize(std::int16_t NoZone, const std::string& sFile);
  // The fresh DirectoryList, or null when nothing matched or the listing failed.
  std::shared_ptr<dir_listing::cDirList> GetDirectoryListing(const std::string& sFilter);
  void SetTransferASCII();
  void SetTransferBinary();
  void SetModeActive();
  void SetModePassive();
  // TLS (explicit, or implicit from the first byte) for the connections opened after it (a
  // plain line in the trace says what protects one); a server without it gets no login.
  void SetSecurity(const layer::TlsSettings& settings);
  // How an SFTP layer checks the server and logs in, for the connections opened after it (a
  // plain line in the trace names the algorithms and the server's key).
  void SetSecurity(const layer::SshSettings& settings);
  // The proxy every connection opened after it goes through, control and data alike (a plain
  // line in the trace names it, never its password); passive mode only over FTP.
  void SetProxy(const layer::ProxySettings& proxy);

  // Renames sExisting to sNewName, replacing a file of that name. Where the server will not
  // rename over a file, the old one steps aside under sBackupName, the new one takes its
  // place and the old one is deleted; if the new one cannot take its place, the old one
  // comes back. The old copy is never deleted on a guess: sNewName is missing only between
  // the two renames, and never holds anything but a whole file. When another client moves
  // the final name aside or takes it between two renames, the replace begins again (the copy
  // that stepped aside, older than what now stands, deleted), a bounded number of times.
  // Every step is traced; a failure is one framed message.
  bool ReplaceFTPFile(std::int16_t NoZone, const std::string& sExisting, const std::string& sNewName,
                      const std::string& sBackupName);
  // The exact size of a remote file, as the server tells it in binary type; nothing when it
  // cannot tell. Traces nothing and sets no flag: not knowing is no failure.
  std::optional<std::int64_t> RemoteFileSize(const std::string& FichierFTP);

  // No wait of the layer lasts past the deadline (none: no such limit), and every wait ends
  // at once while *interrupt is true (it may be raised from another thread).
  void SetDeadline(std::optional<layer::SteadyTime> deadline);
  void SetInterrupt(const std::atomic<bool>* interrupt);

  // The FileTransferProgress event: one optional listener.
  void SetFileTransferProgressListener(FileTransferProgressListener listener);
  // What "let the window process its pending events" does between chunks.
  void SetPendingEventsProcessor(std::function<void()> processor);

  // What a request that changes the server is about to do, and what came of it: told before
  // its command goes out and again after the reply, so that a caller can keep a record of
  // what stands on the server whatever ends the job between the two. An upload is Opened
  // once the server took it (150, or the SFTP open) and Done once it confirmed the file;
  // Refused is the server's own no, Unknown a reply that never came.
  enum class RemoteChange { Store, Rename, Delete };
  enum class StepOutcome { Intent, Opened, Done, Refused, Unknown };
  struct RemoteStep {
    RemoteChange change = RemoteChange::Store;
    std::string name;
    std::string newName;  // of a rename
    StepOutcome outcome = StepOutcome::Intent;
  };
  void SetRemoteStepListener(std::function<void(const RemoteStep&)> listener);

  // The requests of a clean-up: nothing traced, no flag set, each told to the step listener.
  struct RemoteAnswer {
    bool done = false;
    bool sessionInDoubt = false;  // no answer came: the connection failed, not the server's no
    std::string why;              // when not done: the failure, as LastErrorText tells it
    std::int64_t size = 0;        // of AskRemoteSize
  };
  RemoteAnswer AskRemoteSize(const std::string& FichierFTP);
  RemoteAnswer RemoveRemoteFile(const std::string& FichierFTP);
  RemoteAnswer MoveRemoteFile(const std::string& sExisting, const std::string& sNewName);
  // Resets the transfer of an upload still under way, so that the server stops at once and is
  // never told the file is whole; nothing when none is.
  void ResetUploadUnderWay();
  // Whether the last failure (as ErrorOut recorded it) lost the connection rather than met
  // a refusal: a timeout, a connection refused, lost or out of step, or the server's own
  // 421, 425 or 426.
  bool LastFailureLostTheConnection() const;

  // The length of the local file of the last upload, as it was sent (64-bit, where FileSize
  // stops at 2147483647).
  std::int64_t UploadedLength() const { return uploadedLength_; }

  // How long FTPUploadFile takes at least for a file of `length` bytes: its chunks are
  // throttled to one per 100 ms.
  static std::int64_t ThrottledUploadMilliseconds(std::int64_t length);

 private:
  void ErrorOut(std::uint32_t code, const std::string& errorName);
  // The requests that only succeed or fail, with no trace on success: `source` (a literal)
  // names the procedure, `line` the step of the request.
  bool SingleRequest(std::int16_t NoZone, const char* source, std::int32_t line,
                     const std::string& errorName, const std::function<bool()>& request);
  // The layer's error code of the call that just failed, taken in the step `line`.
  std::uint32_t LastCode(diagnostics::ProcedureSteps& steps, std::int32_t line);
  dir_listing::DateTime Win32ToVbTime(const layer::FileTime& fileTime);
  // The UTC-to-local offset in 100 ns ticks at a UTC instant; false when it cannot be had.
  bool LocalOffsetTicks(std::int64_t utcTicks, std::int64_t& offset);
  // A framed failure message for the zone, then FTPErrorFlag.
  void TraceFailure(std::int16_t zone, const std::string& message);
  // What follows every failed call: ErrorOut with its code and error name, then the framed
  // message messageStart + LastErrorText + ")" and FTPErrorFlag.
  void CallFailed(std::uint32_t code, std::int16_t zone, const std::string& errorName,
                  const std::string& messageStart);
  // Closes the remote file of a transfer if it is open; results ignored.
  void CloseRemoteFile(diagnostics::ProcedureSteps& steps, std::int32_t line);
  // The steps of one upload, one download and one listing, named (cftp_upload.cpp,
  // cftp_download.cpp, cftp_listing.cpp).
  class Sending;
  class Fetching;
  class Listing;
  // The upload of FTPUploadFile and ResumeUpload, from byte `fromOctet` on.
  bool SendFile(diagnostics::ProcedureSteps& steps, std::int16_t NoZone, std::string& FichierLocal,
                std::string& FichierFTP, std::int64_t fromOctet, std::int32_t& FileSize);
  // A zone for ReplaceStep that traces nothing.
  static constexpr std::int16_t kUntraced = INT16_MIN;
  // One rename of ReplaceFTPFile, traced when it is done; the layer's code when it is not.
  bool ReplaceStep(diagnostics::ProcedureSteps& steps, std::int16_t NoZone, const std::string& from,
                   const std::string& to, std::uint32_t& code);
  // The names of one replace, the start of its failure message, and the server's last refusal
  // of the plain rename.
  struct ReplaceNames {
    const std::string& existing;
    const std::string& target;
    const std::string& backup;
    std::string failure;
    std::string refusal;
  };
  // How one round of a replace ended: the new file in place (by one rename, or after the old
  // copy stepped aside), a failure said, or another client in the way (a round to play again).
  enum class ReplaceEnd { Renamed, MovedIn, Failed, Contended };
  ReplaceEnd ReplaceRound(diagnostics::ProcedureSteps& steps, std::int16_t NoZone, ReplaceNames& names);
  // The old copy could not step aside.
  ReplaceEnd AsideRefused(diagnostics::ProcedureSteps& steps, std::int16_t NoZone, const ReplaceNames& names,
                          std::uint32_t code);
  // The new file could not take the final name once the old copy stepped aside.
  ReplaceEnd MoveInRefused(diagnostics::ProcedureSteps& steps, std::int16_t NoZone, const ReplaceNames& names,
                           std::uint32_t code);
  // Whether a remote name stands; nothing when the session gave no answer.
  std::optional<bool> NameStands(const std::string& name);
  // Deletes the copy that stepped aside, traced; a framed failure when it stays.
  void DeleteBackup(diagnostics::ProcedureSteps& steps, std::int16_t NoZone, const std::string& sBackupName);
  // Resets the remote file being written and deletes it: true when it is gone.
  bool DiscardRemoteFile(diagnostics::ProcedureSteps& steps, std::int32_t line,
                         const std::string& name);
  void TellStep(RemoteChange change, const std::string& name, StepOutcome outcome, const std::string& newName = "");
  // The outcome of a failed request by its code: the server's refusal, or no answer.
  static StepOutcome FailureOutcome(std::uint32_t code);
  // A clean-up request's answer, from its result and (when it failed) the layer's code.
  RemoteAnswer Answer(diagnostics::ProcedureSteps& steps, std::int32_t line, bool done, const std::string& errorName);
  void RaiseFileTransferProgress(std::int64_t current, std::int64_t total);
  void ProcessPendingEvents();

  std::shared_ptr<layer::InternetCalls> calls_;
  layer::NetHandle InternetHandle = layer::NetHandle::Null;
  layer::NetHandle ConnectionHandle = layer::NetHandle::Null;
  layer::NetHandle FileHandle = layer::NetHandle::Null;
  std::int32_t TransferType = 0;
  std::int32_t ConnectFlags = 0;
  layer::TlsSettings Security;
  std::optional<layer::SshSettings> SshSecurity;
  std::optional<layer::ProxySettings> Proxy;
  std::string LastErrorText;
  std::uint32_t lastErrorCode_ = 0;  // the code LastErrorText was made from
  int lastReplyCode_ = 0;            // the code of the server's reply it quotes; 0: none
  std::int64_t uploadedLength_ = 0;
  std::shared_ptr<dir_listing::cDirList> DirectoryList;
  FileTransferProgressListener fileTransferProgress_;
  std::function<void()> processPendingEvents_;
  std::function<void(const RemoteStep&)> remoteStepListener_;
  // Offsets change only at whole quarter hours and a listing's entries often share their
  // times: the last answer is kept for its quarter hour, for the length of one listing.
  struct LocalOffset {
    bool valid = false;
    std::int64_t quarter = 0;
    std::int64_t offset = 0;
  } localOffset_;
};

// Sizes and byte counts are 32-bit in the class's interface: a count of 2 GiB or more is
// reported as 2147483647, the largest value that fits, never as a negative number.
std::int32_t SaturatedCount(std::int64_t count);

}  // namespace ftp_client
