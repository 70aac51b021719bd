#pragma once
#include <cstdint>
#include <string>

namespace dir_listing {

// A date-time: days since 1899-12-30 00:00, the fraction being the time of day.
using DateTime = double;

// One entry of a remote folder: the nine attribute flags, three times, size and name.
struct cDirItem {
  bool ReadOnly = false;    // 0x1
  bool Hidden = false;      // 0x2
  bool System = false;      // 0x4
  bool Directory = false;   // 0x10
  bool Archive = false;     // 0x20
  bool Normal = false;      // 0x80
  bool Temporary = false;   // 0x100
  bool Compressed = false;  // 0x800
  bool Offline = false;     // 0x1000
  DateTime CreationTime = 0;
  DateTime LastAccessTime = 0;
  DateTime LastWriteTime = 0;
  std::int32_t FileSize = 0;
  std::string Filename;
};

}  // namespace dir_listing
