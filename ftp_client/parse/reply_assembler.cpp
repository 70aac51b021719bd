#include "ftp_client/parse/reply_assembler.h"

namespace ftp_client::parse {

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// "ddd", "ddd text" or "ddd-text": the code, or 0 when the line does not start with one.
int CodeOf(const std::string& line) {
  if (line.size() < 3 || !IsDigit(line[0]) || !IsDigit(line[1]) || !IsDigit(line[2])) return 0;
  if (line.size() > 3 && line[3] != ' ' && line[3] != '-') return 0;
  return (line[0] - '0') * 100 + (line[1] - '0') * 10 + (line[2] - '0');
}

}  // namespace

std::size_t ReplyAssembler::Feed(const char* data, std::size_t size) {
  std::size_t used = 0;
  while (used < size && state_ == State::NeedMore) {
    if (++bytes_ > max_) {
      state_ = State::TooLong;
      break;
    }
    const char c = data[used++];
    if (c == '\n') {
      EndOfLine();
    } else {
      line_.push_back(c);
    }
  }
  return used;
}

void ReplyAssembler::EndOfLine() {
  // Lines end in CR LF; a bare LF is taken as well.
  if (!line_.empty() && line_.back() == '\r') line_.pop_back();
  if (code_ == 0) {
    code_ = CodeOf(line_);
    if (code_ == 0 || code_ < 100) {
      state_ = State::Malformed;
      return;
    }
    multiLine_ = line_.size() > 3 && line_[3] == '-';
    reply_.text = line_;
  } else {
    reply_.text.append(1, '\n').append(line_);
    // Only "ddd " (or "ddd" alone) with the first line's code ends a multi-line reply.
    multiLine_ = !(CodeOf(line_) == code_ && (line_.size() == 3 || line_[3] == ' '));
  }
  line_.clear();
  if (!multiLine_) state_ = State::Complete;
}

FtpReply ReplyAssembler::Take() {
  FtpReply reply = std::move(reply_);
  reply.status = code_;
  reply_ = {};
  line_.clear();
  code_ = 0;
  bytes_ = 0;
  multiLine_ = false;
  state_ = State::NeedMore;
  return reply;
}

}  // namespace ftp_client::parse
