/*
 * Wraps local files for transfers, turning their Failure exceptions into InternetFailure with a
 * layer code. A target is built, written and then finished; without Finish, nothing here puts the
 * new file in place.
 */
#include "ftp_client/layer/local_transfer.h"

#include "ftp_client/layer/internet_error_codes.h"
#include "ftp_client/layer/internet_failure.h"

namespace ftp_client::layer {

using diagnostics::Failure;
using diagnostics::FailureKind;

// Kinds other than these two become code 5, whatever the cause.
std::uint32_t CodeOfLocalFailure(const Failure& failure) {
  switch (static_cast<FailureKind>(failure.Number())) {
    case FailureKind::FileNotFound: return kErrorFileNotFound;
    case FailureKind::DiskFull: return kErrorDiskFull;
    default: return kErrorAccessDenied;
  }
}

LocalSource::LocalSource(const std::string& path) {
  try {
    file_.OpenForReading(path);
  } catch (const Failure& failure) {
    throw InternetFailure(CodeOfLocalFailure(failure), "local file");
  }
}

std::size_t LocalSource::Read(char* buffer, std::size_t size) {
  try {
    return file_.Read(buffer, size);
  } catch (const Failure&) {
    throw InternetFailure(kErrorAccessDenied, "local file read");
  }
}

LocalTarget::LocalTarget(const std::string& path, bool failIfExists) {
  // Checked before the replacement is made, so a refusal leaves no new file behind.
  if (failIfExists && local_files::LocalFile::SizeOf(path)) throw InternetFailure(kErrorFileExists, "local file exists");
  try {
    // Built inside the try, which the optional allows, so that its failures are translated too.
    replacement_.emplace(path);
    file_.OpenForWriting(replacement_->Path());
  } catch (const Failure& failure) {
    // A file that cannot be made: its folder is missing.
    const bool folderMissing = static_cast<FailureKind>(failure.Number()) == FailureKind::FileNotFound;
    throw InternetFailure(folderMissing ? kErrorPathNotFound : CodeOfLocalFailure(failure), "local file");
  }
}

void LocalTarget::Write(const char* data, std::size_t size) {
  if (failure_) return;
  try {
    file_.Write(data, size);
  } catch (const Failure& failure) {
    // Kept, not thrown: a full disk here surfaces as code 112 from Finish.
    failure_ = failure;
  }
}

void LocalTarget::Finish() {
  try {
    // Rethrown into the catch below, which skips both steps that follow and leaves the target
    // untouched.
    if (failure_) throw *failure_;
    file_.Finish();
    replacement_->PutInPlace();
  } catch (const Failure& failure) {
    throw InternetFailure(CodeOfLocalFailure(failure), "local file");
  }
}

}  // namespace ftp_client::layer
