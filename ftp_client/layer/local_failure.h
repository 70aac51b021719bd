#pragma once
// The error code of a local file's failure, told by one of our failure kinds.
#include <cstdint>

#include "diagnostics/failure_kinds.h"
#include "ftp_client/layer/internet_error_codes.h"

namespace ftp_client::layer {

inline std::uint32_t CodeOfLocalFailure(const diagnostics::Failure& failure) {
  using diagnostics::FailureKind;
  switch (static_cast<FailureKind>(failure.Number())) {
    case FailureKind::FileNotFound: return kErrorFileNotFound;
    case FailureKind::DiskFull: return kErrorDiskFull;
    default: return kErrorAccessDenied;
  }
}

}  // namespace ftp_client::layer
