#pragma once
// A failure inside a backend of the layer, carrying the error code that the caller will read.
#include <cstdint>
#include <stdexcept>
#include <string>

namespace ftp_client::layer {

class InternetFailure : public std::runtime_error {
 public:
  explicit InternetFailure(std::uint32_t code, const std::string& what = "internet call failed")
      : std::runtime_error(what), code_(code) {}
  std::uint32_t Code() const { return code_; }

 private:
  std::uint32_t code_;
};

}  // namespace ftp_client::layer
