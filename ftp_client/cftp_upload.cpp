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
#include "ftp_client/local_file.h"

using namespace Lib_Tools_Data_Upload;

namespace {

constexpr std::int64_t kSmallChunk = 256;
constexpr std::int64_t kLargeChunk = 24576;  // 0x6000
constexpr std::chrono::milliseconds kPauseAfterChunk{100};

}  // namespace

void cFTP::ProcessPendingEvents() {
  if (processPendingEvents_) processPendingEvents_();
}

void cFTP::RaiseFileTransferProgress(std::int64_t current, std::int64_t total) {
  if (fileTransferProgress_) fileTransferProgress_(SaturatedCount(current), SaturatedCount(total));
}

bool cFTP::FTPUploadFile(std::int16_t NoZone, std::string& FichierLocal, std::string& FichierFTP,
                         std::int32_t& FileSize) {
  auto steps = ProcedureSteps::RecordAndReport("Cls_FTP:FTPUploadFile", NoZone);
  std::int64_t sent = 0;
  FichierLocal = TrimSpaces(FichierLocal);
  FichierFTP = TrimSpaces(FichierFTP);
  if (FichierLocal.empty() || FichierFTP.empty()) return false;

  steps.Run(1390, [&] {
    FileHandle = calls_->OpenFile(ConnectionHandle, FichierFTP, kGenericWrite,
                                  static_cast<std::uint32_t>(TransferType));
  });
  if (FileHandle == NetHandle::Null) {
    CallFailed(calls_->LastErrorCode(), NoZone, "FtpOpenFile:PutFile", "Err: FTP: FtpOpenFile:PutFile: " + FichierFTP + "'(");
    return false;
  }

  LocalFile local;
  if (!steps.Run(1480, [&] { local.OpenForReading(FichierLocal); })) {
    // The remote file is open for writing already: end it and remove it quietly, so that
    // no empty file stands under the target name.
    calls_->CloseHandle(FileHandle);
    FileHandle = NetHandle::Null;
    calls_->DeleteFile(ConnectionHandle, FichierFTP);
    return false;
  }
  std::int64_t length = 0;
  steps.Run(1490, [&] { length = local.Length(); });
  FileSize = SaturatedCount(length);
  const std::int64_t chunk = length > kLargeChunk ? kLargeChunk : kSmallChunk;
  // The large-chunk steps all report as step 1490.
  const auto line = [&](std::int32_t smallChunkLine) {
    return chunk == kLargeChunk ? 1490 : smallChunkLine;
  };
  std::vector<char> buffer(static_cast<std::size_t>(chunk));

  const auto writeChunk = [&](std::int64_t size, std::int32_t readLine, std::int32_t writeLine) {
    steps.Run(line(readLine), [&] {
      if (local.Read(buffer.data(), static_cast<std::size_t>(size)) < static_cast<std::size_t>(size)) {
        RaiseFailure(FailureKind::PathAccessError, FichierLocal + " got shorter while it was sent");
      }
    });
    bool written = false;
    std::uint32_t count = 0;
    steps.Run(line(writeLine), [&] {
      written = calls_->WriteFile(FileHandle, buffer.data(), static_cast<std::uint32_t>(size), count);
    });
    return written;
  };
  const auto afterChunk = [&](std::int32_t eventsLine, std::int32_t pauseLine) {
    steps.Run(line(eventsLine), [&] { ProcessPendingEvents(); });
    steps.Run(line(pauseLine), [&] { Clocks().sleep(kPauseAfterChunk); });
  };

  const auto writeFailed = [&](const char* errorName, const char* messageStart) {
    const std::uint32_t code = calls_->LastErrorCode();
    local.Close();
    CallFailed(code, NoZone, errorName, messageStart);
    return false;
  };

  const std::int64_t fullChunks = length / chunk;
  for (std::int64_t i = 0; i < fullChunks; ++i) {
    if (!writeChunk(chunk, 1520, 1530)) return writeFailed("InternetWriteFile", "Err: FTP: InternetWriteFile/1 (");
    afterChunk(1600, 1610);
    sent += chunk;
    steps.Run(line(1630), [&] { RaiseFileTransferProgress(sent, length); });
  }
  if (const std::int64_t rest = length % chunk; rest != 0) {
    if (!writeChunk(rest, 1660, 1670)) return writeFailed("InternetWriteFile2", "Err: FTP: InternetWriteFile/2 (");
    afterChunk(1740, 1750);
  }

  local.Close();
  steps.Run(1790, [&] { RaiseFileTransferProgress(length, length); });
  bool confirmed = false;
  steps.Run(1800, [&] { confirmed = calls_->CloseHandle(FileHandle); });
  FileHandle = NetHandle::Null;
  // Closing ends the remote file; only the server's positive final reply says it arrived.
  if (!confirmed) {
    CallFailed(calls_->LastErrorCode(), NoZone, "InternetCloseHandle", "Err: FTP: InternetCloseHandle (");
    return false;
  }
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
    CallFailed(calls_->LastErrorCode(), NoZone, "SimpleFtpPutFile", "Err: FTP: FTPPutFile (");
    return false;
  }
  return true;
}
