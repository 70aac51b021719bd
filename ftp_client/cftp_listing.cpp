// cFTP: the size query, the directory listing, and the conversion of file times.
//
// Sizes of 2 GiB or more are reported as 2147483647 (see SaturatedCount), by the size query
// and in the listing's entries alike.
#include <cerrno>
#include <optional>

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

// One listing, in the order of its steps: the first entry, every next one into
// DirectoryList, the find handle closed.
class cFTP::Listing {
 public:
  Listing(cFTP& ftp, ProcedureSteps& steps) : ftp_(ftp), steps_(steps) {}

  // False when nothing matched or the listing failed (reported).
  bool Open(const std::string& sFilter) {
    steps_.Run(3120, [&] { find_ = ftp_.calls_->FindFirstEntry(ftp_.ConnectionHandle, sFilter, entry_, 0); });
    if (find_ != NetHandle::Null) {
      // Reports over the entries are bounded from here to the listing's end.
      budget_.emplace(kMaxListingReports);
      return true;
    }
    const std::uint32_t code = ftp_.LastCode(steps_, 3130);
    if (code != kErrorNoMoreFiles) {
      ftp_.CallFailed(code, -1, "FtpFindFirstFile", "Err: FTP: FtpFindFirstFile (GetDirectoryListing) (");
    }
    return false;
  }

  // False when the listing broke off (reported).
  bool AddEntries() {
    Add(3240);
    for (;;) {
      // The layer fills every member of the entry; the name's room serves entry after entry.
      bool more = false;
      steps_.Run(3270, [&] { more = ftp_.calls_->FindNextEntry(find_, entry_); });
      if (!more) {
        const std::uint32_t code = ftp_.LastCode(steps_, 3290);
        Summarize();
        if (code == kErrorNoMoreFiles) return true;
        ftp_.CallFailed(code, -1, "InternetFindNextFile", "Err: FTP: InternetFindNextFile (");
        return false;
      }
      Add(3410);
    }
  }

  void Close(std::int32_t line) {
    steps_.Run(line, [&] { ftp_.calls_->CloseHandle(find_); });
  }

 private:
  void Add(std::int32_t line) {
    budget_->NextItem();
    steps_.Run(line, [&] {
      const auto end = entry_.cFileName.find('\0');
      if (end != std::string::npos) entry_.cFileName.resize(end);
      // Each time is converted once; most entries carry the same time three times.
      const DateTime created = Converted(entry_.ftCreationTime);
      const DateTime accessed =
          SameTime(entry_.ftLastAccessTime, entry_.ftCreationTime) ? created : Converted(entry_.ftLastAccessTime);
      const DateTime written =
          SameTime(entry_.ftLastWriteTime, entry_.ftCreationTime) ? created : Converted(entry_.ftLastWriteTime);
      if (!ftp_.DirectoryList) ftp_.DirectoryList = std::make_shared<cDirList>();
      ftp_.DirectoryList->Add(static_cast<std::int32_t>(entry_.dwFileAttributes), created, accessed, written,
                              SizeOf(entry_), entry_.cFileName);
    });
  }

  // Many entries carry the time of the entry before: a time is converted again only when it
  // differs from the last one converted. A failed conversion gives 0 and is never reused.
  DateTime Converted(const FileTime& time) {
    if (lastConverted_ != 0 && SameTime(time, lastTime_)) return lastConverted_;
    lastConverted_ = ftp_.Win32ToVbTime(time);
    lastTime_ = time;
    return lastConverted_;
  }

  void Summarize() {
    if (budget_->ItemsNotReported() == 0) return;
    TraceLogEncadre(-1, -1, -1,
                    "Err: FTP: GetDirectoryListing: the errors of " + std::to_string(budget_->ItemsNotReported()) +
                        " more entries are not reported one by one",
                    "=", true);
  }

  cFTP& ftp_;
  ProcedureSteps& steps_;
  FindData entry_;
  NetHandle find_ = NetHandle::Null;
  std::optional<ReportBudget> budget_;
  FileTime lastTime_{};
  DateTime lastConverted_ = 0;
};

std::shared_ptr<cDirList> cFTP::GetDirectoryListing(const std::string& sFilter) {
  auto steps = ProcedureSteps::RecordAndReport("Cls_FTP:GetDirectoryListing", -1);
  DirectoryList.reset();
  localOffset_ = {};
  Listing listing(*this, steps);
  if (!listing.Open(sFilter)) return nullptr;
  if (!listing.AddEntries()) {
    listing.Close(3340);
    return nullptr;
  }
  auto result = Directory();
  listing.Close(3450);
  return result;
}

}  // namespace ftp_client
