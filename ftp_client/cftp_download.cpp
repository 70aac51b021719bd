// cFTP: fetching a remote file, in 256-byte chunks or in one call.
//
// The local file ends up holding exactly the bytes the server sent: it is emptied first, a
// short read writes only what it delivered, and data past the size found beforehand (an
// ASCII transfer can lengthen a file) is read to the end and kept. Remote files of 2 GiB or
// more: the size query reports 2147483647 for them, the chunks cover that much and the rest
// is read to the end, so the whole file arrives; the progress values stop at 2147483647.
#include <array>

#include "diagnostics/failure_kinds.h"
#include "diagnostics/module_state.h"
#include "diagnostics/procedure_steps.h"
#include "diagnostics/text_utils.h"
#include "diagnostics/trace_log.h"
#include "ftp_client/cftp.h"
#include "local_files/local_file.h"

namespace ftp_client {

using namespace Lib_Tools_Data_Upload;
using namespace diagnostics;
using namespace layer;
using dir_listing::cDirList;
using dir_listing::DateTime;
using local_files::LocalFile;

namespace {

constexpr std::uint32_t kChunk = 256;

}  // namespace

// One download, in the order of its steps: the remote file, the local file, the chunks the
// size announced, what comes beyond it, the server's confirmation.
class cFTP::Fetching {
 public:
  Fetching(cFTP& ftp, ProcedureSteps& steps, std::int16_t zone, const std::string& localName,
           const std::string& remoteName)
      : ftp_(ftp), steps_(steps), zone_(zone), localName_(localName), remoteName_(remoteName) {}

  bool OpenRemoteFile() {
    steps_.Run(1960, [&] {
      ftp_.FileHandle = ftp_.calls_->OpenFile(ftp_.ConnectionHandle, remoteName_, kGenericRead,
                                              static_cast<std::uint32_t>(ftp_.TransferType));
    });
    if (ftp_.FileHandle != NetHandle::Null) return true;
    ftp_.CallFailed(ftp_.LastCode(steps_, 1980), zone_, "FtpOpenFile:GetFile",
                    "Err: FTP: FtpOpenFile:GetFile: '" + remoteName_ + "'(");
    return false;
  }

  bool OpenLocalFile() {
    return steps_.Run(2040, [&] { local_.OpenForWriting(localName_); }) || LocalFileFailed(2040);
  }

  // The size's whole chunks and its rest, each appended as it arrives.
  bool ReceiveAnnounced(std::int32_t size) {
    std::int64_t received = 0;
    const std::int32_t fullChunks = size / static_cast<std::int32_t>(kChunk);
    for (std::int32_t i = 0; i < fullChunks; ++i) {
      if (!Read(kChunk, 2080)) return ReadFailed(2090, "InternetReadFile", "Err: FTP: InternetReadFile");
      if (!Append(2150)) return LocalFileFailed(2150);
      steps_.Run(2160, [&] { ftp_.ProcessPendingEvents(); });
      received += kChunk;
      steps_.Run(2180, [&] { ftp_.RaiseFileTransferProgress(received, size); });
    }
    if (const auto rest = static_cast<std::uint32_t>(size) % kChunk; rest != 0) {
      if (!Read(rest, 2220)) return ReadFailed(2230, "InternetReadFile2", "Err: FTP: InternetReadFile2");
      if (!Append(2300)) return LocalFileFailed(2300);
    }
    return true;
  }

  // Whatever the server sends beyond the size it announced belongs to the file too.
  bool ReceiveBeyond() {
    while (true) {
      if (!Read(kChunk, 2300)) return ReadFailed(2300, "InternetReadFile2", "Err: FTP: InternetReadFile2");
      if (got_ == 0) return true;
      if (!Append(2300)) return LocalFileFailed(2300);
    }
  }

  bool Confirm(std::int32_t size) {
    if (!steps_.Run(2310, [&] { local_.Finish(); })) return LocalFileFailed(2310);
    steps_.Run(2330, [&] { ftp_.RaiseFileTransferProgress(size, size); });
    bool confirmed = false;
    steps_.Run(2340, [&] { confirmed = ftp_.calls_->CloseHandle(ftp_.FileHandle); });
    ftp_.FileHandle = NetHandle::Null;
    if (confirmed) return true;
    ftp_.CallFailed(ftp_.LastCode(steps_, 2340), zone_, "InternetCloseHandle", "Err: FTP: InternetCloseHandle (");
    return false;
  }

 private:
  bool Read(std::uint32_t wanted, std::int32_t line) {
    bool ok = false;
    got_ = 0;
    steps_.Run(line, [&] { ok = ftp_.calls_->ReadFile(ftp_.FileHandle, buffer_.data(), wanted, got_); });
    return ok;
  }

  bool Append(std::int32_t line) { return steps_.Run(line, [&] { local_.Write(buffer_.data(), got_); }); }

  bool ReadFailed(std::int32_t codeLine, const char* errorName, const std::string& message) {
    const std::uint32_t code = ftp_.LastCode(steps_, codeLine);
    local_.Close();
    ftp_.CallFailed(code, zone_, errorName, message + " (");
    return false;
  }

  // A local file that cannot be written (or closed) whole is no download: the transfer is
  // ended there, the failure already reported.
  bool LocalFileFailed(std::int32_t line) {
    local_.Close();
    ftp_.CloseRemoteFile(steps_, line);
    FTPErrorFlag = true;
    return false;
  }

  cFTP& ftp_;
  ProcedureSteps& steps_;
  const std::int16_t zone_;
  const std::string& localName_;
  const std::string& remoteName_;
  LocalFile local_;
  std::array<char, kChunk> buffer_{};
  std::uint32_t got_ = 0;
};

bool cFTP::FTPDownloadFile(std::int16_t NoZone, std::string& FichierLocal, std::string& FichierFTP) {
  auto steps = ProcedureSteps::RecordAndReport("Cls_FTP:FTPDownloadFile", -1);
  FichierLocal = TrimSpaces(FichierLocal);
  FichierFTP = TrimSpaces(FichierFTP);
  if (FichierLocal.empty() || FichierFTP.empty()) return false;

  std::int32_t size = 0;
  steps.Run(1940, [&] { size = GetFTPFileSize(NoZone, FichierFTP); });
  if (size < 1) return false;

  Fetching download(*this, steps, NoZone, FichierLocal, FichierFTP);
  return download.OpenRemoteFile() && download.OpenLocalFile() && download.ReceiveAnnounced(size) &&
         download.ReceiveBeyond() && download.Confirm(size);
}

bool cFTP::SimpleFTPGetFile(std::int16_t NoZone, const std::string& FichierLocal,
                            const std::string& FichierFTP) {
  auto steps = ProcedureSteps::RecordAndReport("Cls_FTP:SimpleFTPGetFile", -1);
  bool done = false;
  steps.Run(2430, [&] {
    done = calls_->GetFile(ConnectionHandle, FichierFTP, FichierLocal, false, kFileAttributeNormal,
                           static_cast<std::uint32_t>(TransferType) | kFlagReload);
  });
  if (!done) {
    CallFailed(LastCode(steps, 2440), NoZone, "SimpleFtpGetFile",
               "Err: FTP: SimpleFtpGetFile '" + FichierLocal + "' / '" + FichierFTP + "'(");
    return false;
  }
  TraceLog(-1, -1, -1, "FTP: SimpleFtpGetFile Ok: '" + FichierLocal + "' / '" + FichierFTP + "'", false);
  return true;
}

}  // namespace ftp_client
