#pragma once
// What a backend's calls leave for its caller to read (LastErrorCode, LastResponseText,
// LastReplyCode, ErrorMessageText): the code of the last failed call, the server's last reply
// with its code, and what that failure showed besides its code. Every call of a backend runs through Call, the one place
// where a failure becomes a code.
#include <cstdint>
#include <exception>
#include <string>
#include <utility>

#include "ftp_client/layer/internet_calls.h"
#include "ftp_client/layer/internet_error_codes.h"
#include "ftp_client/layer/internet_failure.h"

namespace ftp_client::layer {

class CallRecord {
 public:
  // Runs `body`: true when it returns; false when it throws, its failure recorded (12004 for
  // one that is not the layer's).
  template <class Body>
  bool Call(Body&& body);
  // The same for a call that gives a handle: null when it fails.
  template <class Body>
  NetHandle CallForHandle(Body&& body);

  // A failure found without a throw.
  void Failed(std::uint32_t code) {
    code_ = code;
    detail_.clear();
  }
  // The server's reply, as the session read it, with its code.
  void Replied(int code, std::string text) {
    replyCode_ = code;
    reply_ = std::move(text);
  }

  std::uint32_t Code() const { return code_; }
  const std::string& Reply() const { return reply_; }
  int ReplyCode() const { return replyCode_; }
  // The text of a code, followed in parentheses by what the last failure showed when it had
  // that code.
  std::string MessageText(std::uint32_t code) const {
    const std::string text = InternetErrorText(code);
    return code == code_ && !detail_.empty() ? text + " (" + detail_ + ")" : text;
  }

 private:
  void Record(const InternetFailure& failure) {
    code_ = failure.Code();
    detail_ = failure.Detail();
    if (failure.Reply()) Replied(0, *failure.Reply());
  }

  std::uint32_t code_ = 0;
  std::string reply_;
  int replyCode_ = 0;
  std::string detail_;
};

template <class Body>
bool CallRecord::Call(Body&& body) {
  try {
    body();
    return true;
  } catch (const InternetFailure& failure) {
    Record(failure);
  } catch (const std::exception&) {
    Failed(kErrorInternalError);
  }
  return false;
}

template <class Body>
NetHandle CallRecord::CallForHandle(Body&& body) {
  NetHandle handle = NetHandle::Null;
  Call([&] { handle = body(); });
  return handle;
}

}  // namespace ftp_client::layer
