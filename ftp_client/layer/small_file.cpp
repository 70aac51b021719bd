#include "ftp_client/layer/small_file.h"

#include "diagnostics/failure_kinds.h"
#include "ftp_client/layer/internet_failure.h"
#include "local_files/local_file.h"

namespace ftp_client::layer {

std::string ReadSmallFile(const std::string& path, const SmallFile& rule) {
  local_files::LocalFile file;
  try {
    file.OpenForReading(path);
  } catch (const diagnostics::Failure&) {
    throw InternetFailure(rule.code, "file unreadable");
  }
  if (file.Length() > static_cast<std::int64_t>(rule.maxBytes)) throw InternetFailure(rule.code, "file too long");
  if (rule.openToOthers != nullptr && file.OthersMayAccess()) {
    throw InternetFailure(rule.code, "file open to others", rule.openToOthers);
  }
  std::string text(static_cast<std::size_t>(file.Length()), '\0');
  try {
    text.resize(file.Read(text.data(), text.size()));
  } catch (const diagnostics::Failure&) {
    throw InternetFailure(rule.code, "file unreadable");
  }
  return text;
}

}  // namespace ftp_client::layer
