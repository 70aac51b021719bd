#pragma once
// A failure inside a backend of the layer, carrying the error code that the caller will read.
#include <cstdint>
#include <stdexcept>
#include <string>
#include <utility>

namespace ftp_client::layer {

class InternetFailure : public std::runtime_error {
 public:
  explicit InternetFailure(std::uint32_t code, const std::string& what = "internet call failed",
                           std::string detail = {})
      : std::runtime_error(what), code_(code), detail_(std::move(detail)) {}
  std::uint32_t Code() const { return code_; }
  // What the failure showed, for its message (a peer's own words among them); often empty.
  const std::string& Detail() const { return detail_; }

 private:
  std::uint32_t code_;
  std::string detail_;
};

}  // namespace ftp_client::layer
