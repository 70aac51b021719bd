#pragma once
// Puts one FTP reply together from the bytes of the control connection, as they arrive
// (RFC 959, 4.2): "ddd text" alone, or "ddd-" ... up to a line that starts "ddd ". No I/O
// here; the caller feeds what it received and is told when the reply is whole.
#include <cstddef>
#include <string>

#include "ftp_client/parse/ftp_reply.h"

namespace ftp_client::parse {

class ReplyAssembler {
 public:
  enum class State {
    NeedMore,   // the reply is not whole yet
    Complete,   // Take() gives it
    TooLong,    // the reply passed its cap
    Malformed,  // its first line does not start with a three-digit code
  };

  explicit ReplyAssembler(std::size_t maxReplyBytes) : max_(maxReplyBytes) {}

  // Takes bytes and returns how many it used: it stops at the end of a reply (what follows
  // belongs to the next one) or at the first byte that breaks a bound.
  std::size_t Feed(const char* data, std::size_t size);
  State Status() const { return state_; }
  // Whether any byte of the reply has arrived.
  bool Started() const { return bytes_ > 0; }
  // The whole reply; the assembler is then ready for the next one.
  FtpReply Take();

 private:
  void EndOfLine();

  std::size_t max_;
  State state_ = State::NeedMore;
  std::size_t bytes_ = 0;
  std::string line_;
  FtpReply reply_;
  int code_ = 0;
  bool multiLine_ = false;
};

}  // namespace ftp_client::parse
