/*
 * Reserves a randomly named file beside the target, then either renames it over the target or
 * removes it on destruction.
 */
#include "local_files/replacement_file.h"

#include <random>

#include "diagnostics/failure_kinds.h"
#include "local_files/native_file.h"

namespace local_files {

namespace {

constexpr int kNameAttempts = 16;

std::string RandomSuffix() {
  static std::random_device source;
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string suffix;
  for (int i = 0; i < 8; ++i) suffix += kDigits[source() % 16];
  return suffix;
}

}  // namespace

ReplacementFile::ReplacementFile(const std::string& target) : target_(target) {
  for (int attempt = 1;; ++attempt) {
    const std::string path = target + "." + RandomSuffix() + ".part";
    // On attempt 16 CreateNew raises for a taken name instead of returning false, which ends the
    // loop.
    if (native_file::CreateNew(path, attempt == kNameAttempts)) {
      path_ = path;
      return;
    }
  }
}

ReplacementFile::~ReplacementFile() {
  if (!placed_ && !path_.empty()) native_file::Remove(path_);
}

void ReplacementFile::PutInPlace() {
  native_file::MoveOver(path_, target_);
  // Set only after the move succeeded: if MoveOver throws, the destructor still removes the file.
  placed_ = true;
}

}  // namespace local_files
