#pragma once
// Reading the job's parameters: the parameter file of a key, and the tags of a line.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace upload_job {

inline constexpr std::string_view kParameterFilePrefix = "Zanth_Tools_Data_Upload_";

// The key when the (trimmed) command line is "|" and one character; nothing otherwise.
std::optional<std::string> KeyOfCommandLine(const std::string& commandLine);

// programFolder + the folder separator + "Zanth_Tools_Data_Upload_" + key + ".txt"
std::string ParameterFilePath(const std::string& programFolder, const std::string& key);

// The first line of a text file, as UTF-8 (FirstLineOfText: a UTF-8 or UTF-16 byte-order
// mark is honoured, the code page read without one), at most kMaxParameterLineBytes (the rest
// is ignored); nothing when the file is empty. Only a regular file is read: a FIFO or a
// device under the name is refused at once, never waited on. Throws our failure kinds when
// the file cannot be read, UnreadableText when it is no text.
std::optional<std::string> ReadFirstLine(const std::string& path);

// What became of the parameter file of a key.
struct ParameterFile {
  enum class State {
    Missing,     // there was none (or another job took it first)
    Read,        // read and deleted; `line` is its first line, nothing when it was empty
    Unreadable,  // it could not be read: it is left where it was
  };
  State state = State::Missing;
  std::optional<std::string> line;
  std::string why;  // Unreadable: the reason, for the log
};

// Takes the parameter file at `path` for this job alone: renamed first to a name of the
// job's own (path + "." + jobToken + ".claimed"), so that a second job started with the same
// key finds none, then read and deleted. A file another program holds open is waited for up
// to kParameterClaimWait. A file that cannot be read goes back under its name, unless another
// has taken that name meanwhile.
ParameterFile TakeParameterFile(const std::string& path, const std::string& jobToken);

// The value of the first occurrence of tagText ("[S=" ...; the letter's case ignored): the
// text up to the first "]" that follows it. Nothing when the tag or its "]" is missing.
std::optional<std::string> ReadTag(const std::string& line, std::string_view tagText);

// A tag's number: the leading decimal number rounded to the nearest whole number (ties to
// even); nothing when it lies outside -32768 to 32767.
std::optional<std::int16_t> ReadTagNumber(const std::string& value);

// A tag that asks for more than plain FTP ([T=..], [A=..] ...): absent, or exactly one of
// the digits 0 to `highest`. Anything else is refused rather than guessed at: "yes" must not
// quietly mean "no".
struct OptInTag {
  std::string_view tagText;  // "[T="
  int highest;
};
struct OptInValue {
  int value = 0;             // 0 when the tag is absent
  std::optional<std::string> refused;  // the value as it stands, when it is none of the digits
};
OptInValue ReadOptInTag(const std::string& line, const OptInTag& tag);

}  // namespace upload_job
