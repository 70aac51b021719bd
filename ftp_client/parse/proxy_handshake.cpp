/*
 * Runs the SOCKS5 and HTTP CONNECT exchanges as state machines fed with whatever bytes have
 * arrived. Both constructors queue the first request, so the caller sends what TakeOutgoing gives,
 * passes the answer to Feed, and repeats while State is Waiting. The SOCKS5 side collects an exact
 * byte count for each step, and the HTTP side gathers bytes into lines until a blank one. Both
 * finish through Opened or Fail, after which Feed takes nothing more, so bytes behind the answer
 * stay with the caller.
 */
#include "ftp_client/parse/proxy_handshake.h"

#include <cstdio>
#include <iterator>

#include "diagnostics/text_utils.h"
#include "diagnostics/trace_log.h"
#include "ftp_client/parse/host_key_fingerprint.h"

namespace ftp_client::parse {

namespace {

using Status = ProxyHandshake::Status;

std::string Byte(unsigned value) { return std::string(1, static_cast<char>(value)); }

// High byte first, as network order wants: port 443 (0x01bb) becomes the bytes 01 bb.
std::string PortBytes(std::uint16_t port) { return Byte(port >> 8) + Byte(port & 0xff); }

// Binary answers are shown as hex: "05 ff".
std::string Hex(std::string_view bytes) {
  std::string text;
  for (const char c : bytes) {
    // Room for a blank, two digits and the ending NUL. The cast to unsigned char below keeps a
    // byte such as 0xff from being sign-extended and printed as eight digits.
    char two[4];
    std::snprintf(two, sizeof two, "%s%02x", text.empty() ? "" : " ", static_cast<unsigned char>(c));
    text += two;
  }
  return text;
}

// The proxy's own text in quotes, cut (at a character's start) to kMaxProxyQuoteBytes.
std::string Quoted(std::string_view text) {
  std::size_t at = 0;
  while (at < text.size()) {
    // The end of the next character is tried first and kept only if it fits. A three-byte
    // character starting at offset 159 would end at 162, past 160, so the quote stops at 159.
    std::size_t next = at;
    diagnostics::NextCharacter(text, next);
    if (next > kMaxProxyQuoteBytes) break;
    at = next;
  }
  return "'" + std::string(text.substr(0, at)) + (at < text.size() ? "...'" : "'");
}

// RFC 1928, 6.
std::string SocksReplyText(unsigned code) {
  static const char* const kTexts[] = {"succeeded",          "general SOCKS server failure",
                                       "connection not allowed by ruleset", "network unreachable",
                                       "host unreachable",   "connection refused",
                                       "TTL expired",        "command not supported",
                                       "address type not supported"};
  // The code is the index: 5 gives "connection refused", while 9 and above lie outside the table.
  return code < std::size(kTexts) ? kTexts[code] : "unassigned";
}

class Socks5 final : public ProxyHandshake {
 public:
  // The string lengths are given explicitly because the messages hold zero bytes, at which a plain
  // C string would end.
  Socks5(const TunnelTarget& target, const std::optional<ProxyLogin>& login) : target_(target), login_(login) {
    // "No authentication" always; username/password (method 2) besides when there is a login.
    Send(login_ ? std::string("\x05\x02\x00\x02", 4) : std::string("\x05\x01\x00", 3));
    Expect(Step::Method, 2);
  }

  std::size_t Feed(std::string_view arrived) override {
    if (State() != Status::Waiting) return 0;
    // Never takes more than the current step lacks. While the state is Waiting, need_ exceeds
    // got_.size(), because a filled step either moves on through Expect or ends the handshake. One
    // call serves at most one step, so the caller offers the remaining bytes again.
    const std::size_t taken = std::min(arrived.size(), need_ - got_.size());
    got_.append(arrived.substr(0, taken));
    if (got_.size() == need_) Answered();
    return taken;
  }

 private:
  enum class Step { Method, Login, ReplyHead, ReplyNameLength, ReplyRest };

  // Starts a step with an empty buffer, so At counts from the first byte of that step's answer.
  void Expect(Step step, std::size_t bytes) {
    step_ = step;
    need_ = bytes;
    got_.clear();
  }

  unsigned At(std::size_t i) const { return static_cast<unsigned char>(got_[i]); }

  void Answered() {
    switch (step_) {
      case Step::Method: return MethodChosen();
      case Step::Login: return LoginAnswered();
      case Step::ReplyHead: return ReplyHead();
      // The length byte counts the name alone; the port adds two. A length of 11 means 13 more
      // bytes, and even a length of 0 leaves two to read. At(0) is read before Expect clears the
      // buffer.
      case Step::ReplyNameLength: return Expect(Step::ReplyRest, At(0) + 2u);
      case Step::ReplyRest: return Opened();
    }
  }

  void MethodChosen() {
    if (At(0) != 5) return Fail(Status::Unreadable, "answered no SOCKS5 reply: " + Hex(got_));
    switch (At(1)) {
      case 0x00: return SendConnect();
      case 0x02:
        // Method 2 was offered only with a login; without one this leaves the switch and fails
        // below as a method not offered.
        if (login_) return SendLogin();
        break;
      case 0xff:
        return Fail(Status::LoginRefused, login_ ? "accepts neither no login nor the login of '" + login_->user + "'"
                                                 : std::string("asks for a login, and none was given"));
    }
    Fail(Status::Unreadable, "chose a login method that was not offered: " + Hex(got_));
  }

  void SendLogin() {
    // Each length travels in a single byte, so user and password must keep within
    // kMaxSocksFieldBytes.
    Send("\x01" + Byte(static_cast<unsigned>(login_->user.size())) + login_->user +
         Byte(static_cast<unsigned>(login_->password.size())) + login_->password);
    Expect(Step::Login, 2);
  }

  void LoginAnswered() {
    if (At(0) != 1) return Fail(Status::Unreadable, "answered no SOCKS5 login reply: " + Hex(got_));
    if (At(1) != 0) {
      return Fail(Status::LoginRefused,
                  "refused the login of '" + login_->user + "' (status " + std::to_string(At(1)) + ")");
    }
    SendConnect();
  }

  void SendConnect() {
    std::string address;
    // The number of address bytes picks the form: 4 for IPv4, 16 for IPv6, anything else sends the
    // host as a name for the proxy to resolve. "example.org" goes out as 03, 0b and its 11
    // characters.
    if (target_.addressBytes.size() == 4) {
      address = "\x01" + target_.addressBytes;
    } else if (target_.addressBytes.size() == 16) {
      address = "\x04" + target_.addressBytes;
    } else {
      address = "\x03" + Byte(static_cast<unsigned>(target_.host.size())) + target_.host;
    }
    Send(std::string("\x05\x01\x00", 3) + address + PortBytes(target_.port));
    Expect(Step::ReplyHead, 4);
  }

  // The four bytes are version, reply code, a reserved byte and address type. A non-zero code ends
  // the handshake here, without waiting for the address behind it.
  void ReplyHead() {
    if (At(0) != 5) return Fail(Status::Unreadable, "answered no SOCKS5 reply: " + Hex(got_));
    if (At(1) != 0) {
      return Fail(Status::Refused,
                  "answered SOCKS5 reply " + std::to_string(At(1)) + " (" + SocksReplyText(At(1)) + ")");
    }
    // The address the proxy connected from follows; it is read past, not used.
    switch (At(3)) {
      case 0x01: return Expect(Step::ReplyRest, 4 + 2);
      case 0x04: return Expect(Step::ReplyRest, 16 + 2);
      case 0x03: return Expect(Step::ReplyNameLength, 1);
    }
    Fail(Status::Unreadable, "answered a SOCKS5 reply of an unknown address type: " + Hex(got_));
  }

  TunnelTarget target_;
  std::optional<ProxyLogin> login_;
  Step step_ = Step::Method;
  std::size_t need_ = 0;
  std::string got_;
};

class HttpConnect final : public ProxyHandshake {
 public:
  HttpConnect(const TunnelTarget& target, const std::optional<ProxyLogin>& login, std::size_t maxAnswerBytes)
      : login_(login), max_(maxAnswerBytes) {
    const bool v6 = target.addressBytes.size() == 16;
    // An IPv6 address needs brackets to keep its colons apart from the port's:
    // "[2001:db8::1]:443".
    const std::string authority = (v6 ? "[" + target.host + "]" : target.host) + ":" + std::to_string(target.port);
    std::string request = "CONNECT " + authority + " HTTP/1.1\r\nHost: " + authority + "\r\n";
    if (login_) {
      credential_ = Base64Encoded(login_->user + ":" + login_->password);
      request += "Proxy-Authorization: Basic " + credential_ + "\r\n";
    }
    Send(request + "\r\n");
  }

  // The state is checked before each byte, so reading stops right behind the blank line that opens
  // the tunnel.
  std::size_t Feed(std::string_view arrived) override {
    std::size_t taken = 0;
    while (taken < arrived.size() && State() == Status::Waiting) Take(arrived[taken++]);
    return taken;
  }

 private:
  static constexpr std::string_view kVersion = "HTTP/1.";

  void Take(char c) {
    // Counts line ends too and is not reset after an interim answer, so the bound covers
    // everything the proxy sends. Exactly max_ bytes are still accepted.
    if (++bytes_ > max_) {
      return Fail(Status::Unreadable, "answered more than " + std::to_string(max_) + " bytes without ending its reply");
    }
    if (c != '\n') {
      line_ += c;
      // What is no HTTP reply is told at once, not after the proxy's time has run out.
      const std::size_t shown = std::min(line_.size(), kVersion.size());
      if (status_ == 0 && line_.compare(0, shown, kVersion.substr(0, shown)) != 0) {
        Fail(Status::Unreadable, "answered no HTTP reply: " + Quoted(Hidden(line_)));
      }
      return;
    }
    if (!line_.empty() && line_.back() == '\r') line_.pop_back();
    if (status_ == 0) {
      StatusLine();
    } else if (line_.empty()) {
      HeadEnded();
    }
    line_.clear();
  }

  // The proxy's text with the password shown as "****", as the trace shows it, before a quote
  // of it is cut (a cut through the password would leave its first characters); the Basic
  // credential we sent, which is the password in another spelling, too.
  std::string Hidden(std::string_view text) const {
    if (!login_ || diagnostics::CharacterCount(login_->password) < diagnostics::kShortestHiddenSecret) {
      return std::string(text);
    }
    // The credential goes first: replacing a password that happens to occur inside it would break
    // it up, and the rest would no longer match.
    return diagnostics::ReplaceAll(diagnostics::ReplaceAll(text, credential_, "****"), login_->password, "****");
  }

  // "HTTP/1.1 200 Connection established"
  void StatusLine() {
    const std::string_view line = line_;
    // Take has already checked the "HTTP/1." prefix. The length test comes first and guards the
    // indexing: "HTTP/1.1 200" has 12 characters, the blank at 8 and the digits at 9 to 11.
    // "HTTP/1.1 2000" fails, as no blank follows the third digit.
    const bool readable = line.size() >= kVersion.size() + 5 && line[kVersion.size() + 1] == ' ' &&
                          line.substr(kVersion.size() + 2, 3).find_first_not_of("0123456789") == std::string::npos &&
                          (line.size() == kVersion.size() + 5 || line[kVersion.size() + 5] == ' ');
    if (!readable) return Fail(Status::Unreadable, "answered no HTTP reply: " + Quoted(Hidden(line)));
    const int status = std::stoi(std::string(line.substr(kVersion.size() + 2, 3)));
    // This also keeps "000" from being stored, since a status_ of 0 means that no status line has
    // been read.
    if (status < 100) return Fail(Status::Unreadable, "answered no HTTP reply: " + Quoted(Hidden(line)));
    status_ = status;
    statusLine_ = line_;
  }

  void HeadEnded() {
    // Any 2xx opens the tunnel at the blank line; header lines were dropped unread, and no body is
    // expected.
    if (status_ >= 200 && status_ < 300) return Opened();
    if (status_ < 200) {
      status_ = 0;  // an interim answer: the real one follows
      return;
    }
    // 407 asks for the proxy's login; some proxies (tinyproxy) answer a wrong one with 401.
    if (status_ == 407 || status_ == 401) {
      return Fail(Status::LoginRefused, "answered " + Quoted(Hidden(statusLine_)) +
                                            (login_ ? ": it refused the login of '" + login_->user + "'"
                                                    : std::string(": it asks for a login, and none was given")));
    }
    Fail(Status::Refused, "answered " + Quoted(Hidden(statusLine_)));
  }

  std::optional<ProxyLogin> login_;
  std::string credential_;  // Base64 of user:password, as sent
  std::size_t max_;
  std::size_t bytes_ = 0;
  std::string line_;
  int status_ = 0;  // 0 until the status line is read
  std::string statusLine_;
};

}  // namespace

std::unique_ptr<ProxyHandshake> Socks5Handshake(const TunnelTarget& target, const std::optional<ProxyLogin>& login) {
  return std::make_unique<Socks5>(target, login);
}

std::unique_ptr<ProxyHandshake> HttpConnectHandshake(const TunnelTarget& target, const std::optional<ProxyLogin>& login,
                                                     std::size_t maxAnswerBytes) {
  return std::make_unique<HttpConnect>(target, login, maxAnswerBytes);
}

}  // namespace ftp_client::parse
