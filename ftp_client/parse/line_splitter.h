#pragma once
// Cuts a stream of bytes into lines as they arrive, holding at most one block and one
// unfinished line. No I/O here: the caller receives into the room it is given, or feeds.
#include <cstddef>
#include <string_view>
#include <vector>

namespace ftp_client::parse {

class LineSplitter {
 public:
  enum class Result { Line, NeedMore, TooLong };

  explicit LineSplitter(std::size_t maxLine) : maxLine_(maxLine) {}

  // Room for `size` more bytes, to be received straight into it and then committed. Lines
  // handed out before stay valid only until the next Room or Feed.
  char* Room(std::size_t size);
  void Commit(std::size_t received);
  // Appends received bytes: Room, a copy, Commit.
  void Feed(const char* data, std::size_t size);
  // The next whole line, without its CR LF (a bare LF ends a line too).
  Result Next(std::string_view& line);
  // At the end of the data: the last line when it had no line end; false when none is left.
  bool Rest(std::string_view& line);

 private:
  std::size_t maxLine_;
  std::vector<char> buffer_;
  std::size_t at_ = 0;   // the first byte not yet handed out
  std::size_t end_ = 0;  // past the last byte received
};

}  // namespace ftp_client::parse
