/*
 * Gets from a command line to a key, from the key to a file path, and from that file's first line
 * to tag values. TakeParameterFile renames the file before ReadFirstLine opens it, then deletes
 * it, or moves it back when the reading throws. The tag readers work on the line in memory:
 * ReadOptInTag builds on ReadTag, and ReadTagNumber takes a value already cut out.
 */
#include "upload_job/parameter_line.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <thread>

#include "diagnostics/failure_kinds.h"
#include "diagnostics/platform_text.h"
#include "diagnostics/text_utils.h"
#include "local_files/local_file.h"
#include "upload_job/job_limits.h"
#include "upload_job/parameter_text.h"
#include "upload_job/process.h"

using namespace diagnostics;
using local_files::LocalFile;
namespace native_file = local_files::native_file;

namespace upload_job {

std::optional<std::string> KeyOfCommandLine(const std::string& commandLine) {
  const std::string line = TrimSpaces(commandLine);
  // Characters are counted, not bytes, so "|é" qualifies although it is three bytes long;
  // substr(1) then returns both bytes of the key.
  if (CharacterCount(line) != 2 || line[0] != '|') return std::nullopt;
  return line.substr(1);
}

std::string ParameterFilePath(const std::string& programFolder, const std::string& key) {
  return programFolder + kFolderSeparator + std::string(kParameterFilePrefix) + key + ".txt";
}

std::optional<std::string> ReadFirstLine(const std::string& path) {
  LocalFile file;
  file.OpenForReading(path);
  const std::size_t wanted = HeadBytesFor(kMaxParameterLineBytes);
  std::string head(wanted, '\0');
  std::size_t got = 0;
  // One Read may return less than was asked for, so reading goes on until the buffer is full or
  // Read returns 0.
  for (std::size_t n = 0; got < wanted && (n = file.Read(head.data() + got, wanted - got)) > 0;) got += n;
  if (got == 0) return std::nullopt;
  head.resize(got);
  return FirstLineOfText(head, kMaxParameterLineBytes);
}

namespace {

// Renames the parameter file to the job's own name. A file its starter still holds open
// cannot be renamed on Windows: the claim is tried again until kParameterClaimWait.
bool Claim(const std::string& path, const std::string& claimed, bool& missing, bool& held) {
  const auto until = std::chrono::steady_clock::now() + kParameterClaimWait;
  for (;;) {
    if (native_file::MoveIfFree(path, claimed, missing)) return true;
    // Only a file held open is worth another try; a missing file or any other refusal ends the
    // claim at once.
    held = !missing && native_file::HeldOpen(path);
    if (!held || std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(kParameterClaimRetry);
  }
}

}  // namespace

ParameterFile TakeParameterFile(const std::string& path, const std::string& jobToken) {
  const std::string claimed = path + "." + jobToken + ".claimed";
  bool missing = false;
  bool held = false;
  if (!Claim(path, claimed, missing, held)) {
    if (missing) return {ParameterFile::State::Missing, std::nullopt, {}};
    return {ParameterFile::State::Unreadable, std::nullopt,
            held ? "another program still holds it open" : "it could not be renamed to " + claimed};
  }
  std::string why;
  try {
    // The line is read before the file is removed, so a read that throws still leaves a file to
    // move back.
    ParameterFile taken{ParameterFile::State::Read, ReadFirstLine(claimed), {}};
    native_file::Remove(claimed);
    return taken;
  } catch (const UnreadableText& unreadable) {
    why = unreadable.what();
  } catch (const Failure& failure) {
    why = failure.what();
  }
  native_file::MoveIfFree(claimed, path, missing);
  return {ParameterFile::State::Unreadable, std::nullopt, why};
}

std::optional<std::string> ReadTag(const std::string& line, std::string_view tagText) {
  // The tag texts are ASCII, so comparing bytes with ASCII case folding is exact on UTF-8.
  const auto lower = [](char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); };
  std::size_t p = std::string::npos;
  // Adding to i, rather than subtracting the sizes, keeps the unsigned bound right when the line
  // is shorter than the tag.
  for (std::size_t i = 0; i + tagText.size() <= line.size() && p == std::string::npos; ++i) {
    bool same = true;
    for (std::size_t k = 0; k < tagText.size() && same; ++k) same = lower(line[i + k]) == lower(tagText[k]);
    if (same) p = i;
  }
  if (p == std::string::npos) return std::nullopt;
  // tagText must hold no "]" of its own, or the length below would wrap. In "x[S=ab]", p is 1 and
  // q is 6, which gives 2 characters from 4: "ab". "[S=]" gives an empty value, not nothing.
  const auto q = line.find(']', p + 1);
  if (q == std::string::npos) return std::nullopt;
  return line.substr(p + tagText.size(), q - (p + tagText.size()));
}

std::optional<std::int16_t> ReadTagNumber(const std::string& value) {
  const double rounded = RoundHalfEven(ReadLeadingNumber(value));
  // The range is tested after rounding: 32767.4 passes as 32767, 32767.5 becomes 32768 and is
  // refused. The negated form also refuses NaN, before the cast.
  if (!(rounded >= -32768.0 && rounded <= 32767.0)) return std::nullopt;
  return static_cast<std::int16_t>(rounded);
}

OptInValue ReadOptInTag(const std::string& line, const OptInTag& tag) {
  const std::optional<std::string> value = ReadTag(line, tag.tagText);
  if (!value) return {};
  // With highest 2, "2" gives 2, while "3", "02" and an empty value are refused. highest must stay
  // within 0 to 9, as the test compares single characters.
  if (value->size() == 1 && (*value)[0] >= '0' && (*value)[0] <= '0' + tag.highest) return {(*value)[0] - '0', {}};
  return {0, *value};
}

}  // namespace upload_job
