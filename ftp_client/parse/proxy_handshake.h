#pragma once
// The handshakes that open a tunnel through a proxy, without I/O: what to send, and the
// proxy's answers read as they arrive, never a byte past their end (what follows belongs to
// the server at the other end of the tunnel). SOCKS5 (RFC 1928) with its username/password
// login (RFC 1929), and HTTP's CONNECT (RFC 9110, 9.3.6) with Basic authentication (RFC 7617).
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace ftp_client::parse {

// SOCKS5 carries a name, a user name and a password of at most this many bytes each.
inline constexpr std::size_t kMaxSocksFieldBytes = 255;

// Where the tunnel goes: a name for the proxy to resolve, or an IP address.
struct TunnelTarget {
  std::string host;          // the name, or the address as text ("192.0.2.1", "2001:db8::1")
  std::string addressBytes;  // 4 or 16 bytes for an address; empty for a name
  std::uint16_t port = 0;
};

struct ProxyLogin {
  std::string user;
  std::string password;
};

class ProxyHandshake {
 public:
  enum class Status {
    Waiting,       // more of the proxy's answer is due (after what TakeOutgoing gives is sent)
    Open,          // the tunnel is open: what comes next is the server's
    Refused,       // the proxy would not open it (its reply code in Detail)
    Unreadable,    // the answer is not the protocol's, or longer than its bound
    LoginRefused,  // the proxy wants a login that was not given, or refused the one given
  };

  virtual ~ProxyHandshake() = default;

  // What to send to the proxy now (empty when nothing is due), handed out once.
  std::string TakeOutgoing() { return std::exchange(outgoing_, {}); }
  // Reads bytes of the proxy's answer as they arrived: how many belong to the answer due now
  // (it stops at its end; an answer of another step only comes after what is due is sent).
  virtual std::size_t Feed(std::string_view arrived) = 0;
  Status State() const { return status_; }
  // What the proxy answered, in words and with its own text quoted (bounded), for a failure's
  // message; empty while nothing is wrong.
  const std::string& Detail() const { return detail_; }

 protected:
  void Send(std::string bytes) { outgoing_ += bytes; }
  void Fail(Status status, std::string detail) {
    status_ = status;
    detail_ = std::move(detail);
  }
  void Opened() { status_ = Status::Open; }

 private:
  std::string outgoing_;
  Status status_ = Status::Waiting;
  std::string detail_;
};

// A SOCKS5 CONNECT; the login is offered besides "no authentication" when there is one.
// The target's name and the login hold at most kMaxSocksFieldBytes each.
std::unique_ptr<ProxyHandshake> Socks5Handshake(const TunnelTarget& target, const std::optional<ProxyLogin>& login);
// An HTTP CONNECT, the login sent at once when there is one; the proxy's answer (its status
// line and headers) holds at most `maxAnswerBytes`.
std::unique_ptr<ProxyHandshake> HttpConnectHandshake(const TunnelTarget& target, const std::optional<ProxyLogin>& login,
                                                     std::size_t maxAnswerBytes);

// The most of a proxy's own text that a failure's message quotes.
inline constexpr std::size_t kMaxProxyQuoteBytes = 160;

}  // namespace ftp_client::parse
