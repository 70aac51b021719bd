#pragma once
// One connection of the FTP engine (control or data), plain or TLS over it. Every wait
// ends by the time its caller gives (a whole reply, one read or write, a handshake), cut
// short by the job's deadline, and at once when the interrupt flag is raised: the socket
// never blocks, the channel waits for it one slice at most (kWaitSlice) and looks again, so a
// peer that trickles bytes never stretches a wait. Failures throw InternetFailure: 12002
// timed out, 12017 interrupted, 12030 the connection was lost or cut off. Under TLS the TLS
// library hands back what it waits for, and the channel waits.
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "ftp_client/layer/internet_waits.h"
#include "ftp_client/net/route.h"
#include "ftp_client/net/sockets.h"
#include "ftp_client/tls/tls_client.h"

namespace ftp_client::ftp {

using layer::InternetWaits;

class Channel {
 public:
  // Connects within the connect timeout by `route` (each address in turn, or through the
  // proxy); `what` names the connection in a failure, and `reached` is told where it went.
  static std::unique_ptr<Channel> Connect(const net::Route& route, const net::Destination& to,
                                          const InternetWaits& waits, const std::string& what,
                                          net::Destination* reached = nullptr);
  // Takes a connected non-blocking socket, which it closes.
  Channel(net::SocketHandle socket, const InternetWaits& waits);
  ~Channel();
  Channel(const Channel&) = delete;
  Channel& operator=(const Channel&) = delete;

  // TLS from here on, the handshake finished (and the peer proven) by `end`, for `host` (or
  // the IP address it was read as: tls::TlsClient::Start); a data connection resumes the
  // session of its control connection's channel. Throws the TLS client's codes, 12002 or 12017.
  void StartTls(tls::TlsClient& tls, const std::string& host, const std::string& address, Channel* resumeFrom,
                layer::SteadyTime end);
  // "TLSv1.3 (...)" once TLS is in force; empty before.
  std::string SecurityText() const;

  void SendAll(const char* data, std::size_t size, layer::SteadyTime end);
  // Up to `size` bytes, at least one; 0 when the peer ended the stream in good order.
  std::size_t ReceiveSome(char* buffer, std::size_t size, layer::SteadyTime end);
  // Ends our side in good order (TLS close_notify, then FIN); the peer's answer is not awaited.
  void EndSending(layer::SteadyTime end);
  // The same at the end of a transfer, whose outcome the server's reply tells: a failure here
  // is left to it. Over TLS a server keeps a session for the next data connection to resume
  // only when the last one ended in good order.
  void EndInGoodOrder(layer::SteadyTime end) noexcept;
  // Drops the connection at once (RST), TLS without close_notify: the peer stops at once
  // instead of draining what is on the way, and knows that what came is not whole.
  void Reset();
  // Closes quietly; a channel that sent data which EndSending did not end is reset instead,
  // so that no cut-off upload ever ends in good order.
  void Close();

  net::Endpoint Address() const { return net::LocalEndpoint(socket_); }
  net::Endpoint PeerAddress() const { return net::PeerEndpoint(socket_); }

 private:
  // Drives a TLS step until it is done (or the peer ended the stream), waiting a slice at a
  // time for what it asks.
  template <class Step>
  tls::TlsProgress Drive(Step&& step, layer::SteadyTime end);
  // Waits one slice at most for the socket to be readable or writable.
  void WaitForSocket(bool forReading, layer::SteadyTime end);
  void CloseSocket();

  net::SocketHandle socket_;
  const InternetWaits& waits_;
  std::unique_ptr<tls::TlsStream> tls_;
  bool unfinished_ = false;  // data sent, its end not yet said
};

}  // namespace ftp_client::ftp
