#pragma once
// One bounded read of a small local file that a connection needs (a private key, a list of
// known hosts, trusted certificates): a regular file only, never waited on, read whole.
#include <cstddef>
#include <cstdint>
#include <string>

namespace ftp_client::layer {

struct SmallFile {
  std::uint32_t code = 0;     // of every failure to read it so
  std::size_t maxBytes = 0;   // a longer file is refused
  // When set, a file that others than its owner may read or write is refused, with this as
  // the failure's detail (a private key's rule).
  const char* openToOthers = nullptr;
};

// The text of the file at `path`. Throws InternetFailure with `rule.code` when it cannot be
// read as the rule says.
std::string ReadSmallFile(const std::string& path, const SmallFile& rule);

}  // namespace ftp_client::layer
