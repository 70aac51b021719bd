#pragma once
#include <chrono>
#include <functional>
#include <string>

namespace diagnostics {

inline constexpr std::chrono::milliseconds kLogLockWait{5000};

// Appends the block that makeBlock returns to the file at path in one write, while holding
// an exclusive lock on the file, so that jobs that end at the same moment never interleave
// their blocks. When the lock cannot be had within lockWait the block is appended all the
// same. A file another program holds open against writing (Windows' sharing modes) is tried
// again within the same lockWait. makeBlock runs once the lock is held. The file is created when missing, its folders
// too; only a regular file is written (a FIFO or a device under the name is refused, never
// waited on). A block goes in whole or not at all: after a short write the file is cut back
// to its former length. False when the block could not be appended.
bool AppendBlockLocked(const std::string& path, const std::function<std::string()>& makeBlock,
                       std::chrono::milliseconds lockWait = kLogLockWait);

}  // namespace diagnostics
