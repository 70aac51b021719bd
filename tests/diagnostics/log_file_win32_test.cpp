// Windows only: the log append never follows a symbolic link that stands as the log file.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "diagnostics/log_file.h"
#include "support/temp_dir.h"

using diagnostics::AppendBlockLocked;

TEST(AppendBlockLockedOnWindows, ASymbolicLinkAsTheLogFileIsNotFollowed) {
  test_support::TempDir dir;
  const auto target = dir.path() / "target";
  const auto link = dir.path() / "link.log";
  // Without the privilege (or developer mode) no link can be made; wine makes a plain file.
  if (!CreateSymbolicLinkW(link.wstring().c_str(), target.wstring().c_str(),
                           SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE)) {
    GTEST_SKIP() << "no symbolic link can be made here (error " << GetLastError() << ")";
  }
  const DWORD attributes = GetFileAttributesW(link.wstring().c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
    GTEST_SKIP() << "what was made is no symbolic link here";
  }
  // Whether its target exists or not.
  EXPECT_FALSE(AppendBlockLocked(link.string(), [] { return std::string("x"); }));
  EXPECT_FALSE(std::filesystem::exists(target));
  { std::ofstream(target) << "kept"; }
  EXPECT_FALSE(AppendBlockLocked(link.string(), [] { return std::string("x"); }));
  EXPECT_EQ(std::filesystem::file_size(target), 4u);
  // A plain file beside it is written as before.
  EXPECT_TRUE(AppendBlockLocked((dir.path() / "plain.log").string(), [] { return std::string("x"); }));
}
