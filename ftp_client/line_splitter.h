#pragma once
// Cuts a stream of bytes into lines as they arrive, holding at most one block and one
// unfinished line. No I/O here: the caller feeds what it received.
#include <cstddef>
#include <string>
#include <string_view>

class LineSplitter {
 public:
  enum class Result { Line, NeedMore, TooLong };

  explicit LineSplitter(std::size_t maxLine) : maxLine_(maxLine) {}

  // Appends received bytes; lines handed out before stay valid only until the next Feed.
  void Feed(const char* data, std::size_t size);
  // The next whole line, without its CR LF (a bare LF ends a line too).
  Result Next(std::string_view& line);
  // At the end of the data: the last line when it had no line end; false when none is left.
  bool Rest(std::string_view& line);

 private:
  std::size_t maxLine_;
  std::string buffer_;
  std::size_t at_ = 0;
};
