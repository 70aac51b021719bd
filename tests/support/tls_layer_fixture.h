#pragma once
// What the tests of TLS against scripted servers share: an authority made for the run, a
// certificate that names the loopback server, a login inside TLS (explicit or implicit), and
// the FTP engine with TLS required.
#include <chrono>
#include <string>

#include "ftp_client/layer/internet_calls.h"
#include "ftp_client/ftp/ftp_internet_calls.h"
#include "support/scripted_ftp_server.h"
#include "support/test_certificates.h"
#include "support/tls_test_server.h"

namespace test_support {

inline constexpr ftp_client::layer::InternetTimeouts kTlsTestTimeouts{std::chrono::milliseconds(2000),
                                                                      std::chrono::milliseconds(1000),
                                                                      std::chrono::milliseconds(5000)};

inline TestAuthority& Authority() {
  static TestAuthority authority;
  return authority;
}

inline const TestAuthority::Issued& RightCertificate() {
  static const auto issued = Authority().Issue("127.0.0.1", {"IP:127.0.0.1", "DNS:localhost"});
  return issued;
}

// Greets, takes AUTH TLS into `tls` and the login inside it; false when the client went.
inline bool SecureLogin(ScriptedConnection& c, ServerTls& tls) {
  c.Reply("220 ready");
  if (c.Next() != "AUTH TLS") return false;
  c.Reply("234 Proceed with negotiation.");
  if (!c.StartTls(tls)) return false;
  if (c.AnswerUntil("PASS").empty()) return false;
  c.Reply("230 Logged in.");
  return true;
}

// Implicit TLS: the handshake first, then the greeting and the login inside it; false when
// the client went.
inline bool ImplicitLogin(ScriptedConnection& c, ServerTls& tls) {
  if (!c.StartTls(tls)) return false;
  c.Reply("220 ready");
  if (c.AnswerUntil("PASS").empty()) return false;
  c.Reply("230 Logged in.");
  return true;
}

// The layer with TLS required, trusting `trusted` (our authority when empty); `implicit`: from
// the first byte.
struct SecureLayer {
  explicit SecureLayer(const std::string& trusted = Authority().Certificate(),
                       ftp_client::layer::InternetTimeouts timeouts = kTlsTestTimeouts, bool implicit = false)
      : calls(timeouts) {
    calls.SetTls({true, trusted, implicit});
    root = calls.OpenRoot("test");
  }
  ~SecureLayer() { calls.CloseHandle(root); }
  ftp_client::layer::NetHandle Connect(const std::string& server, bool passive = true) {
    const auto start = std::chrono::steady_clock::now();
    const auto connection =
        calls.Connect(root, server, 0, "user", "secret", passive ? ftp_client::layer::kFlagPassive : 0);
    took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    return connection;
  }

  ftp_client::ftp::FtpInternetCalls calls;
  ftp_client::layer::NetHandle root = ftp_client::layer::NetHandle::Null;
  std::chrono::milliseconds took{0};
};

}  // namespace test_support
