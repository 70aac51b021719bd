#pragma once
// One reply of the FTP server, classified by its first digit (RFC 959, 4.2).
#include <string>
#include <string_view>

namespace ftp_client::parse {

struct FtpReply {
  int status = 0;    // 0: no reply (the connection closed)
  std::string text;  // every line of the reply, the code included, joined by "\n"

  bool Preliminary() const { return status / 100 == 1; }
  bool Completion() const { return status / 100 == 2; }
  bool Intermediate() const { return status / 100 == 3; }
  bool Negative() const { return status / 100 == 4 || status / 100 == 5; }
};

// The code a reply's text begins with (its three digits); 0 when it begins with none.
inline int ReplyCodeOf(std::string_view text) {
  if (text.size() < 3) return 0;
  int code = 0;
  for (const char digit : text.substr(0, 3)) {
    if (digit < '0' || digit > '9') return 0;
    code = code * 10 + (digit - '0');
  }
  return code;
}

}  // namespace ftp_client::parse
