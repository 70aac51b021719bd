#pragma once
#include <chrono>
#include <functional>
#include <string>

namespace diagnostics {

inline constexpr std::chrono::milliseconds kLogLockWait{5000};

// Appends the block that makeBlock returns to the file at path (created when missing) in
// one write, while holding an exclusive lock on the file, so that jobs that end at the same
// moment never interleave their blocks. When the lock cannot be had within lockWait the
// block is appended all the same. makeBlock runs once the lock is held. False when the
// file cannot be opened or written.
bool AppendBlockLocked(const std::string& path, const std::function<std::string()>& makeBlock,
                       std::chrono::milliseconds lockWait = kLogLockWait);

}  // namespace diagnostics
