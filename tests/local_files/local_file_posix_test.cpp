#include <gtest/gtest.h>
#include <sys/stat.h>

#include <optional>
#include <string>

#include "diagnostics/failure_kinds.h"
#include "local_file_fixture.h"
#include "local_files/local_file.h"
#include "support/file_size_limit.h"
#include "support/test_files.h"

using diagnostics::FailureKind;
using local_files::LocalFile;
using test_support::FailureOf;
using test_support::LocalFileTest;
using test_support::PatternBytes;
using test_support::WriteWholeFile;

namespace {

constexpr std::size_t kBuffer = LocalFile::kBufferSize;
constexpr auto kPathAccessError = static_cast<std::int32_t>(FailureKind::PathAccessError);

}  // namespace

TEST_F(LocalFileTest, OnlyARegularFileIsOpenedAndNothingWaits) {
  WriteWholeFile(Path("plain"), "x");
  ASSERT_EQ(mkfifo(Path("fifo").c_str(), 0600), 0);  // nobody at the other end
  struct Case {
    const char* name;
    std::int32_t reading;
    std::int32_t writing;
    std::optional<std::int64_t> size;
  } cases[] = {
      {"plain", 0, 0, 1},
      {"", kPathAccessError, kPathAccessError, std::nullopt},  // the folder
      {"fifo", kPathAccessError, kPathAccessError, std::nullopt},
  };
  for (const auto& c : cases) {
    const std::string path = Path(c.name);
    LocalFile file;
    EXPECT_EQ(FailureOf([&] { file.OpenForReading(path); }), c.reading) << c.name;
    EXPECT_EQ(LocalFile::SizeOf(path), c.size) << c.name;
    EXPECT_EQ(FailureOf([&] { file.OpenForWriting(path); }), c.writing) << c.name;
  }
}

// A full disk (a size limit stands in for it) is a failure of its own, whether the write that
// meets it is a large one or the last flush; the file is then not whole.
TEST_F(LocalFileTest, AFullDiskIsAFailureAndTheFileIsNotWhole) {
  for (const std::size_t piece : {std::size_t{100}, 2 * kBuffer}) {
    test_support::FileSizeLimit limit(1000);
    LocalFile out;
    out.OpenForWriting(Path("full.bin"));
    const std::string bytes = PatternBytes(2 * kBuffer);
    const std::int32_t failure = FailureOf([&] {
      for (std::size_t at = 0; at < bytes.size(); at += piece) out.Write(bytes.data() + at, piece);
      out.Finish();
    });
    EXPECT_EQ(failure, static_cast<std::int32_t>(FailureKind::DiskFull)) << piece;
    EXPECT_FALSE(out.Close()) << piece;
  }
}
