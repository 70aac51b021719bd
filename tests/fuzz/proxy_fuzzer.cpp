// A proxy's answers as they arrive, in pieces of any size, to both handshakes; and [X=..]'s
// text read as the job reads it.
#include <cstdint>
#include <string>
#include <string_view>

#include "ftp_client/layer/proxy_settings.h"
#include "ftp_client/parse/proxy_handshake.h"

using namespace ftp_client;
using Status = parse::ProxyHandshake::Status;

namespace {

constexpr std::size_t kCap = 512;

// Unless the handshake ends first, every byte gets offered; bytes not taken are offered again,
// because the position moves on by what was taken, not by what was offered.
void Feed(parse::ProxyHandshake& handshake, std::string_view answer, std::size_t piece) {
  std::size_t at = 0;
  while (at < answer.size() && handshake.State() == Status::Waiting) {
    const std::size_t offered = std::min(piece, answer.size() - at);
    const std::size_t taken = handshake.Feed(answer.substr(at, offered));
    if (taken > offered) __builtin_trap();
    // Without this trap the loop would offer the same bytes forever.
    if (taken == 0 && handshake.State() == Status::Waiting) __builtin_trap();  // no progress
    at += taken;
    handshake.TakeOutgoing();
  }
  // A quote is bounded, whatever the proxy sent.
  if (handshake.Detail().size() > parse::kMaxProxyQuoteBytes + 200) __builtin_trap();
  // An ended handshake, whether it succeeded or failed, must take nothing more.
  if (handshake.State() != Status::Waiting && handshake.Feed(answer) != 0) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // The first byte sets both choices: 0x85 is 133, so pieces of 133 % 7 + 1 = 1 byte, and its top
  // bit adds a login.
  const std::size_t piece = data[0] % 7 + 1;
  const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);
  const std::optional<parse::ProxyLogin> login =
      (data[0] & 0x80) != 0 ? std::optional(parse::ProxyLogin{"user", "secret"}) : std::nullopt;
  const parse::TunnelTarget target{"ftp.example.com", {}, 21};
  Feed(*parse::Socks5Handshake(target, login), bytes, piece);
  const auto http = parse::HttpConnectHandshake(target, login, kCap);
  Feed(*http, bytes, piece);
  // Still waiting means all bytes were taken, so 513 may leave it waiting but 514 may not.
  if (http->State() == Status::Waiting && bytes.size() > kCap + 1) __builtin_trap();

  const std::string text(bytes);
  if (const auto settings = layer::ReadProxySettings(text)) {
    if (settings->proxy.host.empty() || settings->proxy.port == 0) __builtin_trap();
    if (settings->user && (settings->user->empty() || settings->password.empty())) __builtin_trap();
    layer::ProxyUrl(*settings);
  }
  // These two also run on text that gave no settings; only a crash counts here.
  layer::ProxyPasswordAsWritten(text);
  layer::ProxyTextWithoutLogin(text);
  return 0;
}
