#include "upload_job/parameter_line.h"

#include <algorithm>
#include <cctype>
#include <cmath>

#include "diagnostics/failure_kinds.h"
#include "diagnostics/platform_text.h"
#include "diagnostics/text_utils.h"
#include "local_files/local_file.h"
#include "upload_job/job_limits.h"
#include "upload_job/process.h"

using namespace diagnostics;
using local_files::LocalFile;
namespace native_file = local_files::native_file;

namespace upload_job {

std::optional<std::string> KeyOfCommandLine(const std::string& commandLine) {
  const std::string line = TrimSpaces(commandLine);
  if (CharacterCount(line) != 2 || line[0] != '|') return std::nullopt;
  return line.substr(1);
}

std::string ParameterFilePath(const std::string& programFolder, const std::string& key) {
  return programFolder + kFolderSeparator + std::string(kParameterFilePrefix) + key + ".txt";
}

std::optional<std::string> ReadFirstLine(const std::string& path) {
  LocalFile file;
  file.OpenForReading(path);
  std::string line;
  char block[4096];
  bool any = false;
  while (line.size() < kMaxParameterLineBytes) {
    const std::size_t n = file.Read(block, std::min(sizeof block, kMaxParameterLineBytes - line.size()));
    if (n == 0) break;
    any = true;
    const auto end = std::find(block, block + n, '\r');
    line.append(block, end);
    if (end != block + n) break;
  }
  if (!any) return std::nullopt;
  // The starter writes the file in the system's code page.
  return FromSystemCodePage(line);
}

ParameterFile TakeParameterFile(const std::string& path, const std::string& jobToken) {
  const std::string claimed = path + "." + jobToken + ".claimed";
  bool missing = false;
  if (!native_file::MoveIfFree(path, claimed, missing)) {
    return {missing ? ParameterFile::State::Missing : ParameterFile::State::Unreadable, std::nullopt};
  }
  try {
    ParameterFile taken{ParameterFile::State::Read, ReadFirstLine(claimed)};
    native_file::Remove(claimed);
    return taken;
  } catch (const Failure&) {
    native_file::MoveIfFree(claimed, path, missing);
    return {ParameterFile::State::Unreadable, std::nullopt};
  }
}

std::optional<std::string> ReadTag(const std::string& line, std::string_view tagText) {
  // The tag texts are ASCII, so comparing bytes with ASCII case folding is exact on UTF-8.
  const auto lower = [](char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); };
  std::size_t p = std::string::npos;
  for (std::size_t i = 0; i + tagText.size() <= line.size() && p == std::string::npos; ++i) {
    bool same = true;
    for (std::size_t k = 0; k < tagText.size() && same; ++k) same = lower(line[i + k]) == lower(tagText[k]);
    if (same) p = i;
  }
  if (p == std::string::npos) return std::nullopt;
  const auto q = line.find(']', p + 1);
  if (q == std::string::npos) return std::nullopt;
  return line.substr(p + tagText.size(), q - (p + tagText.size()));
}

std::optional<std::int16_t> ReadTagNumber(const std::string& value) {
  const double rounded = RoundHalfEven(ReadLeadingNumber(value));
  if (!(rounded >= -32768.0 && rounded <= 32767.0)) return std::nullopt;
  return static_cast<std::int16_t>(rounded);
}

OptInValue ReadOptInTag(const std::string& line, const OptInTag& tag) {
  const std::optional<std::string> value = ReadTag(line, tag.tagText);
  if (!value) return {};
  if (value->size() == 1 && (*value)[0] >= '0' && (*value)[0] <= '0' + tag.highest) return {(*value)[0] - '0', {}};
  return {0, *value};
}

}  // namespace upload_job
