#pragma once
// The server text of a connection: "host", "host:port", "[v6]:port" or a bare IPv6 address.
#include <cstdint>
#include <string>

struct ServerAddress {
  std::string host;
  std::uint16_t port = 21;
};

// Port 0 (and no port in the text) means 21. Throws InternetFailure: 87 for a text that is
// not of this form, 12007 for an empty host.
ServerAddress ParseServerAddress(const std::string& server, std::uint16_t port);
