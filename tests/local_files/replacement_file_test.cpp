/*
 * Checks that ReplacementFile offers a path beside the target to write to, and that the target
 * changes only at PutInPlace. An object that goes away without that call takes its file with it.
 * The tests write through Path() and then look at the folder itself.
 */
#include "local_files/replacement_file.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "diagnostics/failure_kinds.h"
#include "support/temp_dir.h"
#include "support/test_files.h"

using local_files::ReplacementFile;
using test_support::ReadWholeFile;
using test_support::WriteWholeFile;
namespace fs = std::filesystem;

namespace {

// A default-made directory_iterator is the end, so this counts the folder's direct entries of
// whatever kind.
int FilesIn(const fs::path& folder) {
  return static_cast<int>(std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
}

}  // namespace

TEST(ReplacementFile, TakesTheTargetsPlaceOnlyWhenPutThere) {
  test_support::TempDir dir;
  const std::string target = (dir.path() / "report.csv").string();
  WriteWholeFile(target, "old");
  std::string beside;
  {
    ReplacementFile unfinished(target);
    // Kept outside the block because the path is looked up again once `unfinished` is gone.
    beside = unfinished.Path();
    EXPECT_EQ(fs::path(beside).parent_path(), dir.path());
    EXPECT_NE(beside, target);
    WriteWholeFile(beside, "half");
  }
  // Never put in place: gone, and the target as it was.
  EXPECT_FALSE(fs::exists(beside));
  EXPECT_EQ(ReadWholeFile(target), "old");

  {
    ReplacementFile whole(target);
    WriteWholeFile(whole.Path(), "new");
    whole.PutInPlace();
  }
  EXPECT_EQ(ReadWholeFile(target), "new");
  // The one entry is the target, so the file written beside it did not stay behind.
  EXPECT_EQ(FilesIn(dir.path()), 1);
}

TEST(ReplacementFile, TwoAtOnceNeverShareAName) {
  test_support::TempDir dir;
  const std::string target = (dir.path() / "t").string();
  ReplacementFile first(target);
  ReplacementFile second(target);
  EXPECT_NE(first.Path(), second.Path());
}

TEST(ReplacementFile, AMissingFolderIsAFailureOfItsOwn) {
  test_support::TempDir dir;
  try {
    ReplacementFile nowhere((dir.path() / "missing" / "t").string());
    // Reached only when the constructor throws nothing; the failure is due there, before a byte is
    // written.
    FAIL() << "made " << nowhere.Path();
  } catch (const diagnostics::Failure& failure) {
    EXPECT_EQ(failure.Number(), static_cast<std::int32_t>(diagnostics::FailureKind::FileNotFound));
  }
}
