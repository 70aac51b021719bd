#pragma once
// Real proxies from Debian's packages, each on a free port of 127.0.0.1 for as long as the
// object lives: microsocks (SOCKS5) and tinyproxy (HTTP CONNECT), with or without a login of
// their own. Both open their connections onward from kProxyOutboundAddress, so that a server
// that takes only that address (FtpTestServer::Options::onlyFrom) is reached through the
// proxy or not at all.
#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>

#include "support/temp_dir.h"

namespace test_support {

inline constexpr const char* kProxyOutboundAddress = "127.0.0.3";

class RealProxy {
 public:
  enum class Kind { Socks5, Http };
  struct Login {
    std::string user;
    std::string password;
  };

  // Whether the proxy's program is installed (scripts/install-deps.sh).
  static bool Available(Kind kind);

  explicit RealProxy(Kind kind, std::optional<Login> login = std::nullopt);
  ~RealProxy();
  RealProxy(const RealProxy&) = delete;
  RealProxy& operator=(const RealProxy&) = delete;

  std::uint16_t Port() const { return port_; }
  // The [X=..] value that names it: "scheme://127.0.0.1:port", with its login when it has
  // one (or `login` instead, to give it a wrong one).
  std::string Url(const std::string& scheme, const std::optional<Login>& login) const;
  std::string Url(const std::string& scheme) const { return Url(scheme, login_); }
  // The tunnels it has opened so far, as its log tells.
  int Tunnels() const;

 private:
  Kind kind_;
  std::optional<Login> login_;
  TempDir folder_;
  std::string log_;
  pid_t pid_ = -1;
  std::uint16_t port_ = 0;
};

}  // namespace test_support
