/*
 * Gives every failure the same three parts: a number, a source and a description. Code raises a
 * Failure by kind, or with a number and source of its own; DescribeCurrentException turns whatever
 * was caught, standard exceptions included, into a CaughtFailure. Errors of the file system pass
 * through FailureKindOfErrno on the way, so they get the same numbers as failures raised by kind.
 */
#include "diagnostics/failure_kinds.h"

#include <cerrno>
#include <exception>
#include <filesystem>
#include <new>
#include <system_error>

namespace diagnostics {

std::string_view FailureDescription(FailureKind kind) {
  switch (kind) {
    case FailureKind::None: return "";
    case FailureKind::InvalidArgument: return "Invalid procedure call or argument";
    case FailureKind::Overflow: return "Overflow";
    case FailureKind::OutOfMemory: return "Out of memory";
    case FailureKind::IndexOutOfRange: return "Subscript out of range";
    case FailureKind::Internal: return "Internal error";
    case FailureKind::BadFileName: return "Bad file name or number";
    case FailureKind::FileNotFound: return "File not found";
    case FailureKind::DiskFull: return "Disk full";
    case FailureKind::AccessDenied: return "Permission denied";
    case FailureKind::PathAccessError: return "Path/File access error";
    case FailureKind::DuplicateKey:
      return "This key is already associated with an element of this collection";
  }
  // Reached only by a value cast to FailureKind that names none of its members.
  return "Internal error";
}

namespace {

std::string DescriptionWithDetail(FailureKind kind, std::string_view detail) {
  std::string text(FailureDescription(kind));
  if (!detail.empty()) text.append(": ").append(detail);
  return text;
}

}  // namespace

Failure::Failure(FailureKind kind, std::string_view detail)
    : std::runtime_error(DescriptionWithDetail(kind, detail)),
      number_(static_cast<std::int32_t>(kind)),
      source_(kFailureSource) {}

// Keeps number, source and text just as given, so the number need not be one of FailureKind's.
Failure::Failure(std::int32_t number, std::string source, std::string description)
    : std::runtime_error(std::move(description)), number_(number), source_(std::move(source)) {}

void RaiseFailure(FailureKind kind, std::string_view detail) { throw Failure(kind, detail); }

namespace {

// A quota is a full disk too; a platform without quotas has no such error.
#ifdef EDQUOT
constexpr int kQuotaExceeded = EDQUOT;
#else
// Makes the first test in FailureKindOfErrno a harmless repeat of its ENOSPC case.
constexpr int kQuotaExceeded = ENOSPC;
#endif

}  // namespace

FailureKind FailureKindOfErrno(int error) {
  // Tested ahead of the switch because the constant may equal ENOSPC, and two equal case labels do
  // not compile.
  if (error == kQuotaExceeded) return FailureKind::DiskFull;
  switch (error) {
    case ENOENT: return FailureKind::FileNotFound;
    case EACCES:
    case EPERM:
    case EROFS: return FailureKind::AccessDenied;
    case ENAMETOOLONG:
    case EINVAL: return FailureKind::BadFileName;
    case ENOMEM: return FailureKind::OutOfMemory;
    case ENOSPC:
    case EFBIG: return FailureKind::DiskFull;
    default: return FailureKind::PathAccessError;
  }
}

namespace {

// Words a standard exception as the Failure constructor would, so a reader of the record cannot
// tell the two apart.
CaughtFailure Make(FailureKind kind, std::string_view detail) {
  return {static_cast<std::int32_t>(kind), std::string(kFailureSource),
          DescriptionWithDetail(kind, detail)};
}

}  // namespace

// The rethrow lets the handlers sort the exception by type; with none in flight, `throw;` ends the
// program. Derived types must stay ahead of their bases: filesystem_error before system_error,
// out_of_range before logic_error, and std::exception after them all. Otherwise the broader
// handler would take them and the more exact number would be lost.
CaughtFailure DescribeCurrentException() {
  try {
    throw;
  } catch (const Failure& failure) {
    return {failure.Number(), failure.Source(), failure.what()};
  } catch (const std::bad_alloc&) {
    return Make(FailureKind::OutOfMemory, {});
  } catch (const std::filesystem::filesystem_error& error) {
    // Only the first path becomes the detail: ENOENT on /data/a.bin gives number 53 and "File not
    // found: /data/a.bin".
    return Make(FailureKindOfErrno(error.code().value()), error.path1().string());
  } catch (const std::system_error& error) {
    return Make(FailureKindOfErrno(error.code().value()), error.what());
  } catch (const std::out_of_range& error) {
    return Make(FailureKind::IndexOutOfRange, error.what());
  } catch (const std::overflow_error& error) {
    return Make(FailureKind::Overflow, error.what());
  } catch (const std::range_error& error) {
    return Make(FailureKind::Overflow, error.what());
  } catch (const std::logic_error& error) {
    return Make(FailureKind::InvalidArgument, error.what());
  } catch (const std::exception& error) {
    return Make(FailureKind::Internal, error.what());
  } catch (...) {
    // Something thrown that is not a std::exception has no text to offer, so the description is
    // the bare "Internal error".
    return Make(FailureKind::Internal, {});
  }
}

}  // namespace diagnostics
