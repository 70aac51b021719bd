/*
 * Buffers received bytes and hands out views of whole lines, with at_ marking what is consumed.
 */
#include "ftp_client/line_splitter.h"

#include <cstring>

void LineSplitter::Feed(const char* data, std::size_t size) {
  // Dropping consumed bytes moves the buffer, which invalidates earlier views.
  if (at_ > 0) {
    buffer_.erase(0, at_);
    at_ = 0;
  }
  buffer_.append(data, size);
}

LineSplitter::Result LineSplitter::Next(std::string_view& line) {
  const char* start = buffer_.data() + at_;
  const std::size_t available = buffer_.size() - at_;
  const void* end = std::memchr(start, '\n', available);
  // The cap leaves room for the line's CR.
  if (end == nullptr) return available > maxLine_ + 1 ? Result::TooLong : Result::NeedMore;
  std::size_t length = static_cast<std::size_t>(static_cast<const char*>(end) - start);
  at_ += length + 1;
  if (length > 0 && start[length - 1] == '\r') --length;
  // The line is already consumed, so the next call starts after it.
  if (length > maxLine_) return Result::TooLong;
  line = std::string_view(start, length);
  return Result::Line;
}

bool LineSplitter::Rest(std::string_view& line) {
  if (at_ >= buffer_.size()) return false;
  line = std::string_view(buffer_.data() + at_, buffer_.size() - at_);
  at_ = buffer_.size();
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return true;
}
