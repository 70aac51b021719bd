// cFTP: the size query, the directory listing, and the conversion of file times.
//
// Sizes of 2 GiB or more are reported as 2147483647 (see SaturatedCount), by the size query
// and in the listing's entries alike.
#include <cerrno>

#include "diagnostics/epoch.h"
#include "diagnostics/failure_kinds.h"
#include "diagnostics/module_state.h"
#include "diagnostics/procedure_steps.h"
#include "diagnostics/report_budget.h"
#include "diagnostics/system_clock.h"
#include "diagnostics/text_utils.h"
#include "diagnostics/trace_log.h"
#include "ftp_client/cftp.h"
#include "ftp_client/layer/internet_error_codes.h"
#include "local_files/local_file.h"

namespace ftp_client {

using namespace Lib_Tools_Data_Upload;
using namespace diagnostics;
using namespace layer;
using dir_listing::cDirList;
using dir_listing::DateTime;
using local_files::LocalFile;

namespace {

std::int32_t SizeOf(const FindData& entry) {
  return SaturatedCount((static_cast<std::int64_t>(entry.nFileSizeHigh) << 32) | entry.nFileSizeLow);
}

std::int64_t Ticks(const FileTime& time) {
  return static_cast<std::int64_t>((static_cast<std::uint64_t>(time.dwHighDateTime) << 32) |
                                   time.dwLowDateTime);
}

bool SameTime(const FileTime& a, const FileTime& b) {
  return a.dwLowDateTime == b.dwLowDateTime && a.dwHighDateTime == b.dwHighDateTime;
}

}  // namespace

bool cFTP::LocalOffsetTicks(std::int64_t utcTicks, std::int64_t& offset) {
  const std::int64_t seconds = utcTicks / kFileTimeTicksPerSecond - kSecondsFrom1601To1970;
  const std::int64_t quarter = seconds >= 0 ? seconds / 900 : (seconds - 899) / 900;
  if (localOffset_.valid && quarter == localOffset_.quarter) {
    offset = localOffset_.offset;
    return true;
  }
  const std::optional<std::int64_t> utcOffset = UtcOffsetSeconds(seconds);
  if (!utcOffset) return false;
  offset = *utcOffset * kFileTimeTicksPerSecond;
  localOffset_ = {true, quarter, offset};
  return true;
}

DateTime cFTP::Win32ToVbTime(const FileTime& fileTime) {
  auto steps = ProcedureSteps::RecordAndReport("Cls_FTP:Win32ToVbTime", -1);
  DateTime result = 0;
  const std::int64_t utc = Ticks(fileTime);
  std::int64_t offset = 0;
  bool converted = false;
  steps.Run(3870, [&] { converted = LocalOffsetTicks(utc, offset); });
  if (!converted) {
    if (ReportBudget::Admit()) TraceLog(-1, -1, -1, "Err: FTP: " + std::to_string(errno), true);
    return result;
  }
  steps.Run(3880, [&] {
    // Straight from the interval count to days: no calendar breakdown.
    const double days = static_cast<double>(utc + offset) / 10000.0 / 86400000.0 - 109205.0;
    // Dates run from the year 100 to the year 9999.
    if (!(days >= -657434.0 && days < 2958466.0)) RaiseFailure(FailureKind::Overflow, "date");
    result = days;
  });
  return result;
}

std::int32_t cFTP::GetFTPFileSize(std::int16_t NoZone, const std::string& sFile) {
  auto steps = ProcedureSteps::RecordAndReport("Cls_FTP:GetFTPFileSize", -1);
  std::int32_t result = 0;
  FindData entry;
  NetHandle find = NetHandle::Null;
  steps.Run(2910, [&] {
    find = calls_->FindFirstEntry(ConnectionHandle, ReplaceAll(sFile, " ", "?"), entry, 0);
  });
  if (find == NetHandle::Null) {
    const std::uint32_t code = LastCode(steps, 2920);
    if (code == kErrorNoMoreFiles) return -1;
    CallFailed(code, NoZone, "FtpFindFirstFile", "Err: FTP: FtpFindFirstFile (GetFTPFileSize)(");
    return -2;
  }
  result = SizeOf(entry);
  // Blanks were sent as "?": a look-alike may come first, but the entry with exactly the
  // asked name is the one whose size counts. A listing that breaks off gives no size.
  for (FindData next = entry; next.cFileName != sFile;) {
    bool more = false;
    steps.Run(3040, [&] { more = calls_->FindNextEntry(find, next); });
    if (!more) {
      const std::uint32_t nextCode = LastCode(steps, 3040);
      if (nextCode != kErrorNoMoreFiles) {
        CallFailed(nextCode, NoZone, "InternetFindNextFile", "Err: FTP: InternetFindNextFile (");
        result = -2;
      }
      break;
    }
    if (next.cFileName == sFile) result = SizeOf(next);
  }
  steps.Run(3050, [&] { calls_->CloseHandle(find); });
  return result;
}

std::shared_ptr<cDirList> cFTP::GetDirectoryListing(const std::string& sFilter) {
  auto steps = ProcedureSteps::RecordAndReport("Cls_FTP:GetDirectoryListing", -1);
  DirectoryList.reset();
  localOffset_ = {};
  FindData entry;
  NetHandle find = NetHandle::Null;
  steps.Run(3120, [&] { find = calls_->FindFirstEntry(ConnectionHandle, sFilter, entry, 0); });
  if (find == NetHandle::Null) {
    const std::uint32_t code = LastCode(steps, 3130);
    if (code == kErrorNoMoreFiles) return nullptr;
    CallFailed(code, -1, "FtpFindFirstFile", "Err: FTP: FtpFindFirstFile (GetDirectoryListing) (");
    return nullptr;
  }
  ReportBudget budget(kMaxListingReports);
  // Many entries carry the time of the entry before: a time is converted again only when it
  // differs from the last one converted. A failed conversion gives 0 and is never reused.
  FileTime lastTime{};
  DateTime lastConverted = 0;
  const auto convert = [&](const FileTime& time) {
    if (lastConverted != 0 && SameTime(time, lastTime)) return lastConverted;
    lastConverted = Win32ToVbTime(time);
    lastTime = time;
    return lastConverted;
  };
  const auto add = [&](std::int32_t line) {
    budget.NextItem();
    steps.Run(line, [&] {
      const auto end = entry.cFileName.find('\0');
      if (end != std::string::npos) entry.cFileName.resize(end);
      // Each time is converted once; most entries carry the same time three times.
      const DateTime created = convert(entry.ftCreationTime);
      const DateTime accessed =
          SameTime(entry.ftLastAccessTime, entry.ftCreationTime) ? created : convert(entry.ftLastAccessTime);
      const DateTime written =
          SameTime(entry.ftLastWriteTime, entry.ftCreationTime) ? created : convert(entry.ftLastWriteTime);
      if (!DirectoryList) DirectoryList = std::make_shared<cDirList>();
      DirectoryList->Add(static_cast<std::int32_t>(entry.dwFileAttributes), created, accessed, written,
                         SizeOf(entry), entry.cFileName);
    });
  };
  const auto summarize = [&] {
    if (budget.ItemsNotReported() == 0) return;
    TraceLogEncadre(-1, -1, -1,
                    "Err: FTP: GetDirectoryListing: the errors of " + std::to_string(budget.ItemsNotReported()) +
                        " more entries are not reported one by one",
                    "=", true);
  };
  add(3240);
  for (;;) {
    // The layer fills every member of the entry; the name's room serves entry after entry.
    bool more = false;
    steps.Run(3270, [&] { more = calls_->FindNextEntry(find, entry); });
    if (!more) {
      const std::uint32_t code = LastCode(steps, 3290);
      if (code == kErrorNoMoreFiles) break;
      summarize();
      CallFailed(code, -1, "InternetFindNextFile", "Err: FTP: InternetFindNextFile (");
      steps.Run(3340, [&] { calls_->CloseHandle(find); });
      return nullptr;
    }
    add(3410);
  }
  summarize();
  auto result = Directory();
  steps.Run(3450, [&] { calls_->CloseHandle(find); });
  return result;
}

}  // namespace ftp_client
