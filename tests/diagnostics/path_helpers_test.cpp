/*
 * Checks two helpers that rewrite a path or take it apart. Chemin2FTP returns its result, while
 * EclateRepFicExt leaves its three parts in the shared RepFicExt, which a caller must read before
 * the next call.
 */
#include "diagnostics/path_helpers.h"

#include <gtest/gtest.h>

#include "support/diagnostics_fixture.h"

using namespace Lib_Tools_Data_Upload;
using namespace diagnostics;
using test_support::DiagnosticsTest;

// One trailing slash is dropped after the conversion, so two backslashes after a still leave a/. A
// path of spaces is not trimmed.
TEST(Chemin2FTP, TurnsBackslashesIntoAnFtpPath) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"\\data\\out\\", "/data/out"}, {"data\\out", "data/out"}, {"\\\\", "/"},
      {"", ""},                       {"a\\\\", "a/"},           {"/srv/in/", "/srv/in"},
      {"   ", "   "},
  };
  for (const auto& c : cases) EXPECT_EQ(Chemin2FTP(c.in), c.out) << c.in;
}

class EclateRepFicExtTest : public DiagnosticsTest {};

TEST_F(EclateRepFicExtTest, SplitsFolderNameAndExtension) {
  struct Case {
    const char* path;
    const char* rep;
    const char* fic;
    const char* ext;
  } cases[] = {
      {"C:\\dir\\file.txt", "C:\\dir\\", "file", ".txt"},
      {"C:\\dir\\file", "C:\\dir\\", "file", ""},
      {"file.txt", "", "file", ".txt"},
      {"a.b.c", "", "a.b", ".c"},
      {"C:\\dir.d\\file", "C:\\dir.d\\", "file", ""},
      {"C:\\dir\\", "C:\\dir\\", "", ""},
      {"file.", "", "file", "."},
      {"C:\\dir\\.profile", "C:\\dir\\", "", ".profile"},
      {".profile", ".profile", "", ".profile"},
      {"  file.txt ", "", "file", ".txt"},
      {"   ", "", "", ""},
      {"", "", "", ""},
      {"/home/export/out/export.csv", "/home/export/out/", "export", ".csv"},
      {"/home/export/", "/home/export/", "", ""},
      {"/tmp/r\xC3\xA9sum\xC3\xA9.txt", "/tmp/", "r\xC3\xA9sum\xC3\xA9", ".txt"},
  };
  for (const auto& c : cases) {
    // Old values in the three parts show that a part missing from the path is emptied rather than
    // left over from an earlier call.
    RepFicExt = {"old", "old", "old"};
    EclateRepFicExt(c.path);
    EXPECT_EQ(RepFicExt.Rep, c.rep) << c.path;
    EXPECT_EQ(RepFicExt.Fic, c.fic) << c.path;
    EXPECT_EQ(RepFicExt.Ext, c.ext) << c.path;
  }
  EXPECT_TRUE(Lines().empty());
}
