#pragma once
// Shared state of the module Lib_Tools_Data_Upload: one error record, the zone cap,
// the job-wide FTP failure flag, the last path split and the last local-time reading.
#include <cstdint>
#include <string>

namespace Lib_Tools_Data_Upload {

// The 16-bit fields of a system local-time reading.
struct SystemTime {
  std::uint16_t wYear = 0;
  std::uint16_t wMonth = 0;
  std::uint16_t wDayOfWeek = 0;
  std::uint16_t wDay = 0;
  std::uint16_t wHour = 0;
  std::uint16_t wMinute = 0;
  std::uint16_t wSecond = 0;
  std::uint16_t wMilliseconds = 0;
};

struct RepFicExtRecord {
  std::string Rep;
  std::string Fic;
  std::string Ext;
};

// The error record: the last caught failure, until the next one overwrites it.
inline std::int32_t lErrNumber = 0;
inline std::string sErrSource;
inline std::string sErrDescription;
inline std::int32_t lErrLine = 0;

inline std::int16_t NoZoneMax = 0;
inline bool FTPErrorFlag = false;
inline RepFicExtRecord RepFicExt;
inline SystemTime LocalTimeBuffer;

// Puts the whole module back to its start-of-program values (tests only need this).
void ResetModuleState();

}  // namespace Lib_Tools_Data_Upload
