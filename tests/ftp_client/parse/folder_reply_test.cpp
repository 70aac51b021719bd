/*
 * Checks how the folder is taken from a PWD reply, with doubled quotes inside the path read as
 * one.
 */
#include "ftp_client/parse/folder_reply.h"

#include <gtest/gtest.h>

using namespace ftp_client::parse;

TEST(FolderReply, TheQuotedPathOfPwd) {
  struct Case {
    const char* reply;
    std::optional<std::string> folder;
  } cases[] = {
      {"257 \"/out/daily\" is the current directory", "/out/daily"},
      {"257 \"/a \"\"quoted\"\" name\" is current", "/a \"quoted\" name"},
      {"257 \"\" is current", ""},
      {"257 no quotes at all", std::nullopt},
      {"257 \"/never/closed", std::nullopt},
  };
  // Empty quotes give an empty path, while missing or unclosed quotes give no path.
  for (const auto& c : cases) EXPECT_EQ(FolderOfPwdReply(c.reply), c.folder) << c.reply;
}
