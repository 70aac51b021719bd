#pragma once
// Cuts a fuzzer's bytes into the pieces a target needs.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace fuzz {

class Input {
 public:
  Input(const std::uint8_t* data, std::size_t size) : text_(reinterpret_cast<const char*>(data), size) {}

  // The text up to the next NUL byte (or the end), the NUL dropped.
  std::string_view Piece() {
    const auto end = std::min(text_.find('\0'), text_.size());
    const std::string_view piece = text_.substr(0, end);
    text_.remove_prefix(std::min(end + 1, text_.size()));
    return piece;
  }
  std::string_view Rest() const { return text_; }

 private:
  std::string_view text_;
};

}  // namespace fuzz
