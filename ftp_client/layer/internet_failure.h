#pragma once
// A failure inside a backend of the layer, carrying the error code that the caller will read.
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

#include "ftp_client/layer/internet_error_codes.h"

namespace ftp_client::layer {

class InternetFailure : public std::runtime_error {
 public:
  explicit InternetFailure(std::uint32_t code, const std::string& what = "internet call failed", std::string detail = {})
      : std::runtime_error(what), code_(code), detail_(std::move(detail)) {}
  // The server's no (12003) when its words come with the failure (an SFTP status) rather than
  // from a reply the session read.
  static InternetFailure Refusal(const std::string& reply) {
    InternetFailure failure(kErrorExtendedError, reply);
    failure.reply_ = reply;
    return failure;
  }

  // The same failure, with `detail` as what it showed.
  InternetFailure WithDetail(std::string detail) const {
    InternetFailure failure = *this;
    failure.detail_ = std::move(detail);
    return failure;
  }

  std::uint32_t Code() const { return code_; }
  // What the failure showed that its code does not say, for its message (the addresses a
  // connect tried, a key file's fault); empty: nothing.
  const std::string& Detail() const { return detail_; }
  const std::optional<std::string>& Reply() const { return reply_; }

 private:
  std::uint32_t code_;
  std::string detail_;
  std::optional<std::string> reply_;
};

}  // namespace ftp_client::layer
