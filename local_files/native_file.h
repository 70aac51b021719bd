#pragma once
// The platform's calls for local files, one source per platform (native_file_posix.cpp,
// native_file_win32.cpp). Failures throw our failure kinds naming the path.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace local_files::native_file {

using Handle = std::intptr_t;
inline constexpr Handle kNoFile = -1;

// Only a regular file is accepted, and opening never waits (a FIFO or a device under the
// name is refused, not waited on).
Handle OpenForReading(const std::string& path);
// Creates the file or empties an existing one (once it is known to be a regular file).
Handle OpenForWriting(const std::string& path);
std::int64_t Size(Handle file, const std::string& path);
// The next read starts at byte `offset`.
void SeekTo(Handle file, std::int64_t offset, const std::string& path);
// Up to `size` bytes; 0 only at the end of the file.
std::size_t ReadSome(Handle file, char* buffer, std::size_t size, const std::string& path);
void WriteAll(Handle file, const char* data, std::size_t size, const std::string& path);
// False when the file's last writes could not be completed.
bool Close(Handle file);
// The same, saying why when it fails.
void CloseChecked(Handle file, const std::string& path);
// Whether others than the file's owner may read or write it (never said on Windows, whose
// files are guarded by their access lists).
bool OthersMayAccess(Handle file);
// The size of a regular file, found without opening it; nothing when there is none.
std::optional<std::int64_t> SizeOfPath(const std::string& path);
// Removes a file; false when it could not be removed.
bool Remove(const std::string& path);
// Creates a new, empty file; false when the name is taken (and `lastTry` is false), throws
// for any other failure, or for a taken name on the last try.
bool CreateNew(const std::string& path, bool lastTry);
// Renames `from` to `to`, replacing a file of that name; throws.
void MoveOver(const std::string& from, const std::string& to);
// Renames `from` to `to` only while no file has that name; false when it could not (`from`
// missing, `to` taken, or any other failure), and `missing` then says whether `from` was.
bool MoveIfFree(const std::string& from, const std::string& to, bool& missing);
// Whether another program holds the file open without letting it be renamed or deleted
// (Windows' sharing modes); never where files are not held so.
bool HeldOpen(const std::string& path);

}  // namespace local_files::native_file
