// cFTP: sending a local file, in throttled chunks or in one call.
//
// Files of 2 GiB or more are sent whole: bytes are counted in 64 bits. FileSize and the
// progress values are 32-bit and show 2147483647 for any count beyond that (see
// SaturatedCount).
#include <chrono>
#include <vector>

#include "diagnostics/clock.h"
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

constexpr std::int64_t kSmallChunk = 256;
constexpr std::int64_t kLargeChunk = 24576;  // 0x6000
constexpr std::chrono::milliseconds kPauseAfterChunk{100};

// Files longer than one large chunk go in large chunks, others in small ones.
std::int64_t ChunkFor(std::int64_t length) { return length > kLargeChunk ? kLargeChunk : kSmallChunk; }

}  // namespace

void cFTP::ProcessPendingEvents() {
  if (processPendingEvents_) processPendingEvents_();
}

void cFTP::RaiseFileTransferProgress(std::int64_t current, std::int64_t total) {
  if (fileTransferProgress_) fileTransferProgress_(SaturatedCount(current), SaturatedCount(total));
}

std::int64_t cFTP::ThrottledUploadMilliseconds(std::int64_t length) {
  const std::int64_t chunk = ChunkFor(length);
  return (length + chunk - 1) / chunk * kPauseAfterChunk.count();
}

bool cFTP::FTPUploadFile(std::int16_t NoZone, std::string& FichierLocal, std::string& FichierFTP,
                         std::int32_t& FileSize) {
  auto steps = ProcedureSteps::RecordAndReport("Cls_FTP:FTPUploadFile", NoZone);
  return SendFile(steps, NoZone, FichierLocal, FichierFTP, 0, FileSize);
}

bool cFTP::ResumeUpload(std::int16_t NoZone, std::string& FichierLocal, std::string& FichierFTP,
                        std::int64_t fromOctet, std::int32_t& FileSize) {
  auto steps = ProcedureSteps::RecordAndReport("Cls_FTP:ResumeUpload", NoZone);
  return SendFile(steps, NoZone, FichierLocal, FichierFTP, fromOctet, FileSize);
}

// One upload, in the order of its steps: the local file, the remote file, the chunks, the
// server's confirmation.
class cFTP::Sending {
 public:
  Sending(cFTP& ftp, ProcedureSteps& steps, std::int16_t zone, const std::string& localName,
          const std::string& remoteName, std::int64_t fromOctet)
      : ftp_(ftp), steps_(steps), zone_(zone), localName_(localName), remoteName_(remoteName), fromOctet_(fromOctet) {}

  // The local file is opened, and its length known, before the server is asked for anything:
  // a local file that cannot be read never costs the server its copy.
  bool OpenLocalFile() {
    const bool readable = steps_.Run(1480, [&] { local_.OpenForReading(localName_); }) &&
                          steps_.Run(1490, [&] {
                            length_ = local_.Length();
                            if (fromOctet_ < 0 || fromOctet_ > length_) RaiseFailure(FailureKind::InvalidArgument, "resume offset");
                            if (fromOctet_ > 0) local_.SeekTo(fromOctet_);
                          });
    if (readable) return true;
    local_.Close();
    FTPErrorFlag = true;
    return false;
  }

  bool OpenRemoteFile(std::int32_t& FileSize) {
    ftp_.TellStep(RemoteChange::Store, remoteName_, StepOutcome::Intent);
    steps_.Run(1390, [&] {
      const auto type = static_cast<std::uint32_t>(ftp_.TransferType);
      ftp_.FileHandle = fromOctet_ == 0
                            ? ftp_.calls_->OpenFile(ftp_.ConnectionHandle, remoteName_, kGenericWrite, type)
                            : ftp_.calls_->OpenFileAt(ftp_.ConnectionHandle, remoteName_,
                                                      static_cast<std::uint64_t>(fromOctet_), type);
    });
    if (ftp_.FileHandle == NetHandle::Null) {
      const std::uint32_t code = ftp_.LastCode(steps_, 1410);
      ftp_.TellStep(RemoteChange::Store, remoteName_, FailureOutcome(code));
      local_.Close();
      ftp_.CallFailed(code, zone_, "FtpOpenFile:PutFile", "Err: FTP: FtpOpenFile:PutFile: " + remoteName_ + "'(");
      return false;
    }
    ftp_.TellStep(RemoteChange::Store, remoteName_, StepOutcome::Opened);
    FileSize = SaturatedCount(length_);
    ftp_.uploadedLength_ = length_;
    chunk_ = ChunkFor(length_);
    buffer_.resize(static_cast<std::size_t>(chunk_));
    return true;
  }

  // The whole chunks, then the rest, each followed by the pending events and the pause.
  bool SendChunks() {
    std::int64_t sent = fromOctet_;
    while (length_ - sent >= chunk_) {
      if (!SendChunk(chunk_, {1520, 1530, 1550, "InternetWriteFile", "Err: FTP: InternetWriteFile/1 ("})) return false;
      AfterChunk(1600, 1610);
      sent += chunk_;
      steps_.Run(Line(1630), [&] { ftp_.RaiseFileTransferProgress(sent, length_); });
    }
    const std::int64_t rest = length_ - sent;
    if (rest == 0) return true;
    if (!SendChunk(rest, {1660, 1670, 1690, "InternetWriteFile2", "Err: FTP: InternetWriteFile/2 ("})) return false;
    AfterChunk(1740, 1750);
    return true;
  }

  // Closing ends the remote file; only the server's positive final reply says it arrived.
  bool Confirm() {
    local_.Close();
    steps_.Run(1790, [&] { ftp_.RaiseFileTransferProgress(length_, length_); });
    bool confirmed = false;
    steps_.Run(1800, [&] { confirmed = ftp_.calls_->CloseHandle(ftp_.FileHandle); });
    ftp_.FileHandle = NetHandle::Null;
    if (!confirmed) {
      ftp_.CallFailed(ftp_.LastCode(steps_, 1800), zone_, "InternetCloseHandle", "Err: FTP: InternetCloseHandle (");
      return false;
    }
    ftp_.TellStep(RemoteChange::Store, remoteName_, StepOutcome::Done);
    return true;
  }

 private:
  // The steps of one chunk (small-chunk numbers) and how its failed write is reported.
  struct ChunkSteps {
    std::int32_t read;
    std::int32_t write;
    std::int32_t code;
    const char* errorName;
    const char* messageStart;
  };

  // The large-chunk steps all report as step 1490.
  std::int32_t Line(std::int32_t smallChunkLine) const { return chunk_ == kLargeChunk ? 1490 : smallChunkLine; }

  bool SendChunk(std::int64_t size, const ChunkSteps& at) {
    // Exactly the length the file had at the start is sent: a file that shrinks fails, the
    // bytes of a file that grows are left out.
    const bool read = steps_.Run(Line(at.read), [&] {
      if (local_.Read(buffer_.data(), static_cast<std::size_t>(size)) < static_cast<std::size_t>(size)) {
        RaiseFailure(FailureKind::PathAccessError, localName_ + " got shorter while it was sent");
      }
    });
    if (!read) return LocalFileFailed();
    bool written = false;
    std::uint32_t count = 0;
    steps_.Run(Line(at.write), [&] {
      written = ftp_.calls_->WriteFile(ftp_.FileHandle, buffer_.data(), static_cast<std::uint32_t>(size), count);
    });
    if (written) return true;
    const std::uint32_t code = ftp_.LastCode(steps_, Line(at.code));
    local_.Close();
    ftp_.CallFailed(code, zone_, at.errorName, at.messageStart);
    return false;
  }

  // A local file that cannot be read whole ends the upload: what the server received so far
  // is removed, so that no partial file stands under the name.
  bool LocalFileFailed() {
    local_.Close();
    ftp_.DiscardRemoteFile(steps_, Line(1520), remoteName_);
    FTPErrorFlag = true;
    return false;
  }

  void AfterChunk(std::int32_t eventsLine, std::int32_t pauseLine) {
    steps_.Run(Line(eventsLine), [&] { ftp_.ProcessPendingEvents(); });
    steps_.Run(Line(pauseLine), [&] { Clocks().sleep(kPauseAfterChunk); });
  }

  cFTP& ftp_;
  ProcedureSteps& steps_;
  const std::int16_t zone_;
  const std::string& localName_;
  const std::string& remoteName_;
  const std::int64_t fromOctet_;
  LocalFile local_;
  std::int64_t length_ = 0;
  std::int64_t chunk_ = kSmallChunk;
  std::vector<char> buffer_;
};

bool cFTP::SendFile(ProcedureSteps& steps, std::int16_t NoZone, std::string& FichierLocal, std::string& FichierFTP,
                    std::int64_t fromOctet, std::int32_t& FileSize) {
  FichierLocal = TrimSpaces(FichierLocal);
  FichierFTP = TrimSpaces(FichierFTP);
  if (FichierLocal.empty() || FichierFTP.empty()) return false;
  Sending upload(*this, steps, NoZone, FichierLocal, FichierFTP, fromOctet);
  return upload.OpenLocalFile() && upload.OpenRemoteFile(FileSize) && upload.SendChunks() && upload.Confirm();
}

bool cFTP::SimpleFTPPutFile(std::int16_t NoZone, const std::string& FichierLocal,
                            const std::string& FichierFTP) {
  auto steps = ProcedureSteps::RecordAndReport("Cls_FTP:SimpleFTPPutFile", NoZone);
  bool done = false;
  steps.Run(640, [&] {
    done = calls_->PutFile(ConnectionHandle, FichierLocal, FichierFTP,
                           static_cast<std::uint32_t>(TransferType));
  });
  if (!done) {
    CallFailed(LastCode(steps, 650), NoZone, "SimpleFtpPutFile", "Err: FTP: FTPPutFile (");
    return false;
  }
  return true;
}

}  // namespace ftp_client
