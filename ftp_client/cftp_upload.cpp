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

bool cFTP::SendFile(ProcedureSteps& steps, std::int16_t NoZone, std::string& FichierLocal, std::string& FichierFTP,
                    std::int64_t fromOctet, std::int32_t& FileSize) {
  FichierLocal = TrimSpaces(FichierLocal);
  FichierFTP = TrimSpaces(FichierFTP);
  if (FichierLocal.empty() || FichierFTP.empty()) return false;

  // The local file is opened, and its length known, before the server is asked for
  // anything: a local file that cannot be read never costs the server its copy.
  LocalFile local;
  std::int64_t length = 0;
  const bool readable = steps.Run(1480, [&] { local.OpenForReading(FichierLocal); }) &&
                        steps.Run(1490, [&] {
                          length = local.Length();
                          if (fromOctet < 0 || fromOctet > length) RaiseFailure(FailureKind::InvalidArgument, "resume offset");
                          if (fromOctet > 0) local.SeekTo(fromOctet);
                        });
  if (!readable) {
    local.Close();
    FTPErrorFlag = true;
    return false;
  }

  TellStep(RemoteChange::Store, FichierFTP, StepOutcome::Intent);
  steps.Run(1390, [&] {
    const auto type = static_cast<std::uint32_t>(TransferType);
    FileHandle = fromOctet == 0 ? calls_->OpenFile(ConnectionHandle, FichierFTP, kGenericWrite, type)
                                : calls_->OpenFileAt(ConnectionHandle, FichierFTP, static_cast<std::uint64_t>(fromOctet), type);
  });
  if (FileHandle == NetHandle::Null) {
    const std::uint32_t code = LastCode(steps, 1410);
    TellStep(RemoteChange::Store, FichierFTP, FailureOutcome(code));
    local.Close();
    CallFailed(code, NoZone, "FtpOpenFile:PutFile", "Err: FTP: FtpOpenFile:PutFile: " + FichierFTP + "'(");
    return false;
  }
  TellStep(RemoteChange::Store, FichierFTP, StepOutcome::Opened);
  FileSize = SaturatedCount(length);
  uploadedLength_ = length;

  const std::int64_t chunk = ChunkFor(length);
  // The large-chunk steps all report as step 1490.
  const auto line = [&](std::int32_t smallChunkLine) {
    return chunk == kLargeChunk ? 1490 : smallChunkLine;
  };
  std::vector<char> buffer(static_cast<std::size_t>(chunk));

  // A local file that cannot be read whole ends the upload: what the server received so far
  // is removed, so that no partial file stands under the name.
  const auto localFailed = [&] {
    local.Close();
    DiscardRemoteFile(steps, line(1520), FichierFTP);
    FTPErrorFlag = true;
    return false;
  };
  enum class Chunk { Sent, LocalFailed, WriteFailed };
  const auto sendChunk = [&](std::int64_t size, std::int32_t readLine, std::int32_t writeLine) {
    // Exactly the length the file had at the start is sent: a file that shrinks fails, the
    // bytes of a file that grows are left out.
    const bool read = steps.Run(line(readLine), [&] {
      if (local.Read(buffer.data(), static_cast<std::size_t>(size)) < static_cast<std::size_t>(size)) {
        RaiseFailure(FailureKind::PathAccessError, FichierLocal + " got shorter while it was sent");
      }
    });
    if (!read) return Chunk::LocalFailed;
    bool written = false;
    std::uint32_t count = 0;
    steps.Run(line(writeLine), [&] {
      written = calls_->WriteFile(FileHandle, buffer.data(), static_cast<std::uint32_t>(size), count);
    });
    return written ? Chunk::Sent : Chunk::WriteFailed;
  };
  const auto afterChunk = [&](std::int32_t eventsLine, std::int32_t pauseLine) {
    steps.Run(line(eventsLine), [&] { ProcessPendingEvents(); });
    steps.Run(line(pauseLine), [&] { Clocks().sleep(kPauseAfterChunk); });
  };
  const auto writeFailed = [&](std::int32_t codeLine, const char* errorName, const char* messageStart) {
    const std::uint32_t code = LastCode(steps, line(codeLine));
    local.Close();
    CallFailed(code, NoZone, errorName, messageStart);
    return false;
  };

  std::int64_t sent = fromOctet;
  while (length - sent >= chunk) {
    switch (sendChunk(chunk, 1520, 1530)) {
      case Chunk::LocalFailed: return localFailed();
      case Chunk::WriteFailed: return writeFailed(1550, "InternetWriteFile", "Err: FTP: InternetWriteFile/1 (");
      case Chunk::Sent: break;
    }
    afterChunk(1600, 1610);
    sent += chunk;
    steps.Run(line(1630), [&] { RaiseFileTransferProgress(sent, length); });
  }
  if (const std::int64_t rest = length - sent; rest != 0) {
    switch (sendChunk(rest, 1660, 1670)) {
      case Chunk::LocalFailed: return localFailed();
      case Chunk::WriteFailed: return writeFailed(1690, "InternetWriteFile2", "Err: FTP: InternetWriteFile/2 (");
      case Chunk::Sent: break;
    }
    afterChunk(1740, 1750);
  }

  local.Close();
  steps.Run(1790, [&] { RaiseFileTransferProgress(length, length); });
  bool confirmed = false;
  steps.Run(1800, [&] { confirmed = calls_->CloseHandle(FileHandle); });
  FileHandle = NetHandle::Null;
  // Closing ends the remote file; only the server's positive final reply says it arrived.
  if (!confirmed) {
    CallFailed(LastCode(steps, 1800), NoZone, "InternetCloseHandle", "Err: FTP: InternetCloseHandle (");
    return false;
  }
  TellStep(RemoteChange::Store, FichierFTP, StepOutcome::Done);
  return true;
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
