/*
 * Checks how a remote name is joined to the current folder and tidied, with an absolute name
 * replacing the folder.
 */
#include "ftp_client/sftp/remote_path.h"

#include <gtest/gtest.h>

using ftp_client::sftp::ResolveRemotePath;

TEST(RemotePath, NamesAreSeenFromTheCurrentFolder) {
  const struct {
    const char* folder;
    const char* name;
    // From "a/b", two of the three ".." remove b and a; the third stays, as a relative path has no
    // known root to stop at.
    const char* path;
  } cases[] = {
      {"/home/u", "file.csv", "/home/u/file.csv"},
      {"/home/u", "/etc/x", "/etc/x"},
      {"/home/u", "out/", "/home/u/out"},
      {"/home/u", "./a//b/.", "/home/u/a/b"},
      {"/home/u", "..", "/home"},
      {"/home/u", "../../../..", "/"},  // never above the root
      {"/", "..", "/"},
      {"/home/u", "", "/home/u"},
      {"", "file.csv", "file.csv"},  // the login's folder, unknown: relative
      {"", "../x", "../x"},
      {"", "", "."},
      {"a/b", "../../..", ".."},
  };
  for (const auto& c : cases) EXPECT_EQ(ResolveRemotePath(c.folder, c.name), c.path) << c.folder << " + " << c.name;
}
