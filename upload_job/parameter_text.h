#pragma once
// The text of a parameter file: the encoding its byte-order mark names (UTF-8, UTF-16), or
// the system's code page without one.
#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>

namespace upload_job {

// Bytes that are no text in the encoding they claim; what() says why, for the log.
class UnreadableText : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The first line of a file whose first bytes are `head`, as UTF-8: every character up to the
// first carriage return (a line feed alone does not end it), the mark left out, at most
// `maxBytes` of UTF-8 (a character that would pass it is left out). Throws UnreadableText for a
// UTF-32 mark, a UTF-8 or UTF-16 line that breaks its encoding, and a NUL in a line without a
// mark (UTF-16 that does not say so).
std::string FirstLineOfText(std::string_view head, std::size_t maxBytes);

// How many bytes of a file FirstLineOfText may need for a line of `maxBytes`.
std::size_t HeadBytesFor(std::size_t maxBytes);

}  // namespace upload_job
