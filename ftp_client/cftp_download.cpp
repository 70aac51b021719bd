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

bool cFTP::FTPDownloadFile(std::int16_t NoZone, std::string& FichierLocal, std::string& FichierFTP) {
  auto steps = ProcedureSteps::RecordAndReport("Cls_FTP:FTPDownloadFile", -1);
  FichierLocal = TrimSpaces(FichierLocal);
  FichierFTP = TrimSpaces(FichierFTP);
  if (FichierLocal.empty() || FichierFTP.empty()) return false;

  std::int32_t size = 0;
  steps.Run(1940, [&] { size = GetFTPFileSize(NoZone, FichierFTP); });
  if (size < 1) return false;

  steps.Run(1960, [&] {
    FileHandle = calls_->OpenFile(ConnectionHandle, FichierFTP, kGenericRead,
                                  static_cast<std::uint32_t>(TransferType));
  });
  if (FileHandle == NetHandle::Null) {
    CallFailed(LastCode(steps, 1980), NoZone, "FtpOpenFile:GetFile", "Err: FTP: FtpOpenFile:GetFile: '" + FichierFTP + "'(");
    return false;
  }

  LocalFile local;
  // A local file that cannot be written (or closed) whole is no download: the transfer is
  // ended there, the failure already reported.
  const auto localFailed = [&](std::int32_t line) {
    local.Close();
    CloseRemoteFile(steps, line);
    FTPErrorFlag = true;
    return false;
  };
  if (!steps.Run(2040, [&] { local.OpenForWriting(FichierLocal); })) return localFailed(2040);

  std::array<char, kChunk> buffer{};
  std::uint32_t got = 0;
  const auto read = [&](std::uint32_t wanted, std::int32_t line) {
    bool ok = false;
    got = 0;
    steps.Run(line, [&] { ok = calls_->ReadFile(FileHandle, buffer.data(), wanted, got); });
    return ok;
  };
  const auto append = [&](std::int32_t line) { return steps.Run(line, [&] { local.Write(buffer.data(), got); }); };
  const auto readFailed = [&](std::int32_t codeLine, const char* errorName, const std::string& message) {
    const std::uint32_t code = LastCode(steps, codeLine);
    local.Close();
    CallFailed(code, NoZone, errorName, message + " (");
    return false;
  };

  std::int64_t received = 0;
  const std::int32_t fullChunks = size / static_cast<std::int32_t>(kChunk);
  for (std::int32_t i = 0; i < fullChunks; ++i) {
    if (!read(kChunk, 2080)) return readFailed(2090, "InternetReadFile", "Err: FTP: InternetReadFile");
    if (!append(2150)) return localFailed(2150);
    steps.Run(2160, [&] { ProcessPendingEvents(); });
    received += kChunk;
    steps.Run(2180, [&] { RaiseFileTransferProgress(received, size); });
  }
  if (const auto rest = static_cast<std::uint32_t>(size) % kChunk; rest != 0) {
    if (!read(rest, 2220)) return readFailed(2230, "InternetReadFile2", "Err: FTP: InternetReadFile2");
    if (!append(2300)) return localFailed(2300);
  }
  // Whatever the server sends beyond the size it announced belongs to the file too.
  while (true) {
    if (!read(kChunk, 2300)) return readFailed(2300, "InternetReadFile2", "Err: FTP: InternetReadFile2");
    if (got == 0) break;
    if (!append(2300)) return localFailed(2300);
  }

  if (!steps.Run(2310, [&] { local.Finish(); })) return localFailed(2310);
  steps.Run(2330, [&] { RaiseFileTransferProgress(size, size); });
  bool confirmed = false;
  steps.Run(2340, [&] { confirmed = calls_->CloseHandle(FileHandle); });
  FileHandle = NetHandle::Null;
  if (!confirmed) {
    CallFailed(LastCode(steps, 2340), NoZone, "InternetCloseHandle", "Err: FTP: InternetCloseHandle (");
    return false;
  }
  return true;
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
