#pragma once
// Our own run-time failure kinds. The numbers are fixed so that an administrator who reads
// "Err:53" in a log can look it up here; they follow the numbering that the Basic runtime
// made familiar. 0 is reserved for "no failure".
//
//   Number  Kind             Description
//   5       InvalidArgument  Invalid procedure call or argument
//   6       Overflow         Overflow
//   7       OutOfMemory      Out of memory
//   9       IndexOutOfRange  Subscript out of range
//   51      Internal         Internal error
//   52      BadFileName      Bad file name or number
//   53      FileNotFound     File not found
//   61      DiskFull         Disk full
//   70      AccessDenied     Permission denied
//   75      PathAccessError  Path/File access error
//   457     DuplicateKey     This key is already associated with an element of this collection
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace diagnostics {

enum class FailureKind : std::int32_t {
  None = 0,
  InvalidArgument = 5,
  Overflow = 6,
  OutOfMemory = 7,
  IndexOutOfRange = 9,
  Internal = 51,
  BadFileName = 52,
  FileNotFound = 53,
  DiskFull = 61,
  AccessDenied = 70,
  PathAccessError = 75,
  DuplicateKey = 457,
};

// Source text that our own failures carry.
inline constexpr std::string_view kFailureSource = "Zanth_Production_Upload";

std::string_view FailureDescription(FailureKind kind);

// A run-time failure: number, source and description, as the error record stores them.
class Failure : public std::runtime_error {
 public:
  Failure(FailureKind kind, std::string_view detail = {});
  Failure(std::int32_t number, std::string source, std::string description);

  std::int32_t Number() const { return number_; }
  const std::string& Source() const { return source_; }

 private:
  std::int32_t number_;
  std::string source_;
};

[[noreturn]] void RaiseFailure(FailureKind kind, std::string_view detail = {});

struct CaughtFailure {
  std::int32_t number = 0;
  std::string source;
  std::string description;
};

// Describes the exception being handled; call only inside a catch block.
CaughtFailure DescribeCurrentException();

// Maps an errno value of a failed file operation to our kind.
FailureKind FailureKindOfErrno(int error);

}  // namespace diagnostics
