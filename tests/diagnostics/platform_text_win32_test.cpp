// Windows only: paths for the wide file calls.
#include "diagnostics/platform_text_win32.h"

#include <gtest/gtest.h>

using namespace diagnostics;

TEST(LongPaths, ALongFullPathTakesTheFormThatLiftsTheLimit) {
  const std::wstring deep = std::wstring(300, L'a') + L"\\export.csv";
  struct Case {
    const char* what;
    std::wstring path;
    std::wstring form;
  } cases[] = {
      {"a drive's", L"C:\\" + deep, L"\\\\?\\C:\\" + deep},
      {"forward slashes", L"C:/" + std::wstring(300, L'a') + L"/export.csv", L"\\\\?\\C:\\" + deep},
      {"a share's", L"\\\\server\\share\\" + deep, L"\\\\?\\UNC\\server\\share\\" + deep},
      {"one already in that form", L"\\\\?\\C:\\" + deep, L"\\\\?\\C:\\" + deep},
      {"a device's", L"\\\\.\\" + deep, L"\\\\.\\" + deep},
      {"a short one", L"C:\\short\\export.csv", L"C:\\short\\export.csv"},
      {"a relative one", deep, deep},
  };
  for (const auto& c : cases) EXPECT_EQ(LongPathForm(c.path), c.form) << c.what;
}

TEST(LongPaths, ALongPathIsMadeFullFirst) {
  const std::wstring name = std::wstring(300, L'b');
  // Under the prefix ".." would be taken as a name, so it is resolved first; the short path below
  // keeps it.
  EXPECT_EQ(WidePathFromUtf8("C:\\x\\..\\" + std::string(300, 'b')), L"\\\\?\\C:\\" + name);
  EXPECT_EQ(WidePathFromUtf8("C:\\short\\..\\export.csv"), L"C:\\short\\..\\export.csv");
  // Relative: the current folder is put before it.
  const std::wstring made = WidePathFromUtf8(std::string(300, 'b'));
  EXPECT_TRUE(made.starts_with(L"\\\\?\\"));
  EXPECT_TRUE(made.ends_with(L"\\" + name));
}
