/*
 * Writes and reads scratch files through LocalFile and compares the bytes with those of
 * PatternBytes and the whole-file helpers. Writing goes OpenForWriting, Write, Finish; reading
 * goes OpenForReading, then Read until it returns 0, with SeekTo setting where it goes on. Opens
 * that must fail are compared by failure number, where 0 would mean that nothing was thrown.
 */
#include "local_files/local_file.h"

#include <gtest/gtest.h>

#include <string>

#include "diagnostics/failure_kinds.h"
#include "local_file_fixture.h"
#include "support/test_files.h"

using diagnostics::FailureKind;
using local_files::LocalFile;
using test_support::FailureOf;
using test_support::LocalFileTest;
using test_support::ReadAll;
using test_support::PatternBytes;
using test_support::ReadWholeFile;
using test_support::WriteWholeFile;

namespace {

constexpr std::size_t kBuffer = LocalFile::kBufferSize;

}  // namespace

// Lengths around the buffer's, written and read back in pieces that do not divide it.
TEST_F(LocalFileTest, WhatIsWrittenIsReadBackWhole) {
  for (const std::size_t length : {std::size_t{0}, std::size_t{1}, kBuffer - 1, kBuffer, kBuffer + 1, 3 * kBuffer + 7}) {
    const std::string bytes = PatternBytes(length);
    const std::string path = Path("data.bin");
    {
      LocalFile out;
      out.OpenForWriting(path);
      // The last piece is only what remains: 2500 bytes would go as 1000, 1000 and 500, and a
      // length of 0 makes no call of Write at all.
      for (std::size_t at = 0; at < length; at += 1000) out.Write(bytes.data() + at, std::min<std::size_t>(1000, length - at));
      out.Finish();
    }
    EXPECT_TRUE(ReadWholeFile(path) == bytes) << length;
    // The second size asks for more than a whole buffer in one call.
    for (const std::size_t piece : {std::size_t{777}, kBuffer + 5}) {
      LocalFile in;
      in.OpenForReading(path);
      EXPECT_EQ(in.Length(), static_cast<std::int64_t>(length));
      EXPECT_TRUE(ReadAll(in, piece) == bytes) << length << " in pieces of " << piece;
    }
  }
}

// A resumed upload reads from where the server stopped, whatever the buffer held.
TEST_F(LocalFileTest, ReadingGoesOnFromTheOffsetSought) {
  const std::string bytes = PatternBytes(2 * kBuffer + 300);
  WriteWholeFile(Path("data.bin"), bytes);
  LocalFile in;
  in.OpenForReading(Path("data.bin"));
  char first[10];
  ASSERT_EQ(in.Read(first, sizeof first), sizeof first);
  // The first seek starts ten bytes into the file, the later ones from its end, where ReadAll
  // stopped. At bytes.size() the expected rest is empty.
  for (const std::size_t offset : {kBuffer + 17, std::size_t{3}, bytes.size()}) {
    in.SeekTo(static_cast<std::int64_t>(offset));
    EXPECT_TRUE(ReadAll(in, 500) == bytes.substr(offset)) << offset;
  }
}

TEST_F(LocalFileTest, AMissingFileOrFolderIsFileNotFound) {
  for (const char* name : {"missing", "no-folder/under"}) {
    LocalFile file;
    EXPECT_EQ(FailureOf([&] { file.OpenForReading(Path(name)); }), static_cast<std::int32_t>(FailureKind::FileNotFound)) << name;
    EXPECT_EQ(LocalFile::SizeOf(Path(name)), std::nullopt) << name;
  }
  // For writing, the folder has to be the missing part: a file that does not exist yet is simply
  // created, as the first test relies on.
  LocalFile file;
  EXPECT_EQ(FailureOf([&] { file.OpenForWriting(Path("no-folder/under")); }),
            static_cast<std::int32_t>(FailureKind::FileNotFound));
}
