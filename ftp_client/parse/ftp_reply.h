#pragma once
// One reply of the FTP server, classified by its first digit (RFC 959, 4.2).
#include <string>

namespace ftp_client::parse {

struct FtpReply {
  int status = 0;    // 0: no reply (the connection closed)
  std::string text;  // every line of the reply, the code included, joined by "\n"

  bool Preliminary() const { return status / 100 == 1; }
  bool Completion() const { return status / 100 == 2; }
  bool Intermediate() const { return status / 100 == 3; }
  bool Negative() const { return status / 100 == 4 || status / 100 == 5; }
};

}  // namespace ftp_client::parse
