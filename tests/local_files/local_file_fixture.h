#pragma once
// A scratch folder for local files, and the failure an action throws.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "diagnostics/failure_kinds.h"
#include "local_files/local_file.h"
#include "support/temp_dir.h"

namespace test_support {

// The number of the failure `action` throws; 0 when it throws none.
template <typename Action>
std::int32_t FailureOf(Action action) {
  try {
    action();
  } catch (const diagnostics::Failure& failure) {
    return failure.Number();
  }
  return 0;
}

inline std::string ReadAll(local_files::LocalFile& file, std::size_t piece) {
  std::string bytes;
  std::string block(piece, '\0');
  while (const std::size_t n = file.Read(block.data(), piece)) bytes.append(block, 0, n);
  return bytes;
}

class LocalFileTest : public ::testing::Test {
 protected:
  std::string Path(const char* name) const { return (dir_.path() / name).string(); }

 private:
  TempDir dir_;
};

}  // namespace test_support
