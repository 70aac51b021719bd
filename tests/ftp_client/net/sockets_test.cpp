#include "ftp_client/net/sockets.h"

#include <gtest/gtest.h>

#include "support/test_sockets.h"

namespace {

namespace net = ftp_client::net;
using ftp_client::layer::InternetFailure;
using ftp_client::layer::InternetWaits;
using test_support::TestListener;

net::Endpoint Loopback(std::uint16_t port) { return *net::ParseIpAddress("127.0.0.1", port); }

// A port on 127.0.0.1 that refuses connections: one that was listened on and closed.
std::uint16_t RefusingPort() { return TestListener().Port(); }

TEST(ConnectTcp, TriesEveryAddressInTurnWithinTheOneDeadline) {
  net::PrepareSockets();
  TestListener listener;
  InternetWaits waits;
  const net::SocketHandle socket =
      net::ConnectTcp({Loopback(RefusingPort()), Loopback(listener.Port())}, waits, waits.End(std::chrono::seconds(5)));
  EXPECT_EQ(net::PeerEndpoint(socket).port, listener.Port());
  EXPECT_TRUE(listener.Accept(std::chrono::seconds(5)).Valid());
  net::CloseSocket(socket);

  // A failure names the addresses tried, and only those.
  const std::uint16_t first = RefusingPort();
  const std::uint16_t second = RefusingPort();
  try {
    net::ConnectTcp({Loopback(first), Loopback(second)}, waits, waits.End(std::chrono::seconds(5)));
    FAIL() << "connected to nobody";
  } catch (const InternetFailure& failure) {
    EXPECT_EQ(failure.Code(), ftp_client::layer::kErrorCannotConnect);
    EXPECT_EQ(failure.Detail(), "tried 127.0.0.1:" + std::to_string(first) + ", 127.0.0.1:" + std::to_string(second));
  }
  try {
    net::ConnectTcp({Loopback(listener.Port()), Loopback(second)}, waits, waits.End(std::chrono::milliseconds(0)));
    FAIL() << "connected with no time left";
  } catch (const InternetFailure& failure) {
    EXPECT_EQ(failure.Code(), ftp_client::layer::kErrorTimeout);
    EXPECT_EQ(failure.Detail(), "tried 127.0.0.1:" + std::to_string(listener.Port()));
  }
}

// Short and octal forms count as addresses: in 127.1 the last part fills the remaining three
// bytes, and 0177 is octal for 127.
TEST(ParseIpAddress, ReadsAddressesAsTheSystemDoes) {
  const struct {
    const char* text;
    std::size_t length;  // 0: no address
    const char* host;
  } cases[] = {
      {"127.0.0.1", 4, "127.0.0.1"}, {"127.1", 4, "127.0.0.1"}, {"0177.0.0.1", 4, "127.0.0.1"},
      {"::1", 16, "::1"},            {"ftp.example.com", 0, ""}, {"", 0, ""},
  };
  for (const auto& c : cases) {
    const std::optional<net::Endpoint> endpoint = net::ParseIpAddress(c.text, 21);
    ASSERT_EQ(endpoint ? endpoint->length : 0u, c.length) << c.text;
    if (endpoint) {
      EXPECT_EQ(net::HostText(*endpoint), c.host) << c.text;
    }
  }
}

}  // namespace
