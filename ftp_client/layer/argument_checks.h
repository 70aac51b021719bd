#pragma once
// What every backend checks of its arguments before it sends anything.
#include <cstdint>
#include <string_view>

#include "ftp_client/layer/internet_error_codes.h"
#include "ftp_client/parse/host_key_fingerprint.h"
#include "ftp_client/parse/server_address.h"

namespace ftp_client::layer {

// A name or argument that holds CR, LF or NUL would let a parameter add commands of its own
// (code 87).
inline bool IsUnsafeArgument(std::string_view text) { return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos; }

// The error code of a server text that cannot be used: 87 when it is not of a known form,
// 12007 when it names no host, 12915 when it could mean two addresses.
inline std::uint32_t ServerAddressErrorCode(parse::ParsedServerAddress::Problem problem) {
  using Problem = parse::ParsedServerAddress::Problem;
  switch (problem) {
    case Problem::EmptyHost: return kErrorNameNotResolved;
    case Problem::Ambiguous: return kErrorAmbiguousServerAddress;
    default: return kErrorInvalidParameter;
  }
}

// Whether a text is a host key fingerprint as SshSettings takes it: one that is not could never
// match a server, so a caller refuses it before anything is attempted.
using parse::IsHostKeyFingerprint;

}  // namespace ftp_client::layer
