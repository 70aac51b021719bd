/*
 * Keeps the unread bytes between at_ and end_ of one growing buffer: Room makes space behind them,
 * Commit counts what arrived, and Next and Rest move at_ past what they hand out.
 */
#include "ftp_client/parse/line_splitter.h"

#include <cstring>

namespace ftp_client::parse {

char* LineSplitter::Room(std::size_t size) {
  if (at_ > 0) {
    // The unread bytes move to the front to reuse consumed room; source and target may overlap,
    // hence memmove.
    std::memmove(buffer_.data(), buffer_.data() + at_, end_ - at_);
    end_ -= at_;
    at_ = 0;
  }
  if (buffer_.size() - end_ < size) buffer_.resize(end_ + size);
  return buffer_.data() + end_;
}

void LineSplitter::Commit(std::size_t received) { end_ += received; }

void LineSplitter::Feed(const char* data, std::size_t size) {
  if (size == 0) return;
  std::memcpy(Room(size), data, size);
  Commit(size);
}

LineSplitter::Result LineSplitter::Next(std::string_view& line) {
  const char* start = buffer_.data() + at_;
  const std::size_t available = end_ - at_;
  const void* end = available == 0 ? nullptr : std::memchr(start, '\n', available);
  // The cap leaves room for the line's CR.
  if (end == nullptr) return available > maxLine_ + 1 ? Result::TooLong : Result::NeedMore;
  std::size_t length = static_cast<std::size_t>(static_cast<const char*>(end) - start);
  // at_ passes the line before its length is judged, so after a finished line that is TooLong the
  // next call continues with the following one.
  at_ += length + 1;
  if (length > 0 && start[length - 1] == '\r') --length;
  if (length > maxLine_) return Result::TooLong;
  line = std::string_view(start, length);
  return Result::Line;
}

bool LineSplitter::Rest(std::string_view& line) {
  if (at_ >= end_) return false;
  line = std::string_view(buffer_.data() + at_, end_ - at_);
  at_ = end_;
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return true;
}

}  // namespace ftp_client::parse
