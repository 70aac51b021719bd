#pragma once
// What a listing delivers: one catalogue entry, with its times as file times.
#include <cstdint>
#include <string>

namespace ftp_client::parse {

// A file time: 100-nanosecond intervals since 1601-01-01 00:00 UTC.
struct FileTime {
  std::uint32_t dwLowDateTime = 0;
  std::uint32_t dwHighDateTime = 0;
};

// One catalogue entry, as the find calls deliver it.
struct FindData {
  std::uint32_t dwFileAttributes = 0;
  FileTime ftCreationTime;
  FileTime ftLastAccessTime;
  FileTime ftLastWriteTime;
  std::uint32_t nFileSizeHigh = 0;
  std::uint32_t nFileSizeLow = 0;
  std::string cFileName;
};

}  // namespace ftp_client::parse
