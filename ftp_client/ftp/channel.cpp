/*
 * Carries bytes over one socket, in clear or, once StartTls has run, through a TLS stream laid
 * over it. Both ways rest on the same pattern: a try that does not block, a look at the deadline
 * and the interrupt, a wait of one slice, another try. Drive does this for TLS steps, while
 * SendAll and ReceiveSome do it themselves on a plain socket. The flag unfinished_ ties sending to
 * closing: SendAll raises it, EndSending lowers it, and Close reads it to choose between a quiet
 * close and a reset.
 */
#include "ftp_client/ftp/channel.h"

#include <algorithm>

#include "ftp_client/layer/internet_error_codes.h"
#include "ftp_client/layer/internet_failure.h"

namespace ftp_client::ftp {

using layer::InternetFailure;
using layer::SteadyTime;
using State = tls::TlsProgress::State;

namespace {

constexpr std::size_t kLargestSend = 1 << 20;

[[noreturn]] void Lost() { throw InternetFailure(layer::kErrorConnectionAborted, "connection lost"); }

}  // namespace

std::unique_ptr<Channel> Channel::Connect(const net::Route& route, const net::Destination& to,
                                          const InternetWaits& waits, const std::string& what,
                                          net::Destination* reached) {
  const SteadyTime end = waits.End(waits.timeouts.connect);
  net::SocketHandle socket = net::kNoSocket;
  try {
    socket = route.Connect(to, waits, end, reached);
  } catch (const InternetFailure& failure) {
    // These two codes get a text that names the connection; code and detail are kept, so a caller
    // that tests the code sees no difference. Other failures pass through unchanged.
    if (failure.Code() == layer::kErrorTimeout) {
      throw InternetFailure(layer::kErrorTimeout, what + " timed out", failure.Detail());
    }
    if (failure.Code() == layer::kErrorCannotConnect) {
      throw InternetFailure(layer::kErrorCannotConnect, what + " refused", failure.Detail());
    }
    throw;
  }
  return std::make_unique<Channel>(socket, waits);
}

Channel::Channel(net::SocketHandle socket, const InternetWaits& waits) : socket_(socket), waits_(waits) {
  net::SendAtOnce(socket_);
}

Channel::~Channel() { Close(); }

void Channel::WaitForSocket(bool forReading, SteadyTime end) {
  // The result is dropped on purpose: the caller tries the socket again whatever woke it, so a
  // slice that ends without readiness costs one more turn of its loop.
  net::SocketReady(socket_, forReading, !forReading, std::min(layer::TimeLeft(end), layer::kWaitSlice));
}

template <class Step>
tls::TlsProgress Channel::Drive(Step&& step, SteadyTime end) {
  for (;;) {
    const tls::TlsProgress progress = step();
    switch (progress.state) {
      case State::Done:
      case State::Ended: return progress;
      case State::Failed: throw InternetFailure(progress.error, "TLS");
      case State::WantRead:
      case State::WantWrite:
        waits_.Check(end);
        // The direction comes from the TLS state, not from the operation: a write may first have
        // to read a handshake message, and waiting for room to write would then miss it.
        WaitForSocket(progress.state == State::WantRead, end);
        break;
    }
  }
}

void Channel::StartTls(tls::TlsClient& tls, const std::string& host, const std::string& address, Channel* resumeFrom,
                       SteadyTime end) {
  // The socket never blocks: the TLS library comes back to us whenever it has nothing more
  // for it, so that a peer that trickles a record byte by byte cannot hold one call for ever.
  tls_ = tls.Start(static_cast<std::intptr_t>(socket_), host, address,
                   resumeFrom != nullptr ? resumeFrom->tls_.get() : nullptr);
  if (!tls_) throw InternetFailure(layer::kErrorTlsHandshake, "TLS not started");
  try {
    Drive([&] { return tls_->Handshake(); }, end);
  } catch (const InternetFailure&) {
    // Without its stream the channel counts as plain again: SecurityText is empty, and closing
    // deals with the socket alone.
    tls_.reset();
    throw;
  }
}

std::string Channel::SecurityText() const { return tls_ ? tls_->Describe() : std::string(); }

void Channel::SendAll(const char* data, std::size_t size, SteadyTime end) {
  // Raised before the first byte goes, so that a send that throws halfway also makes Close reset
  // the connection.
  if (size > 0) unfinished_ = true;
  while (size > 0) {
    const std::size_t chunk = std::min(size, kLargestSend);
    std::size_t sent = 0;
    if (tls_) {
      // data and chunk move on only after Drive returns, so each repeated try offers the same
      // bytes.
      sent = Drive([&] { return tls_->Write(data, chunk); }, end).bytes;
    } else {
      waits_.Check(end);
      const std::optional<std::size_t> n = net::SendSome(socket_, data, chunk);
      if (!n) {
        WaitForSocket(false, end);  // no room yet
        continue;
      }
      sent = *n;
    }
    data += sent;
    size -= sent;
  }
}

std::size_t Channel::ReceiveSome(char* buffer, std::size_t size, SteadyTime end) {
  if (tls_) {
    const tls::TlsProgress progress = Drive([&] { return tls_->Read(buffer, size); }, end);
    return progress.state == State::Ended ? 0 : progress.bytes;
  }
  const std::size_t wanted = std::min(size, kLargestSend);
  for (;;) {
    waits_.Check(end);
    const std::optional<std::size_t> n = net::ReceiveArrived(socket_, buffer, wanted, false);
    if (n) return *n;
    WaitForSocket(true, end);  // a slice without data: the time and the interrupt decide
  }
}

void Channel::EndSending(SteadyTime end) {
  unfinished_ = false;
  // close_notify has to go before the FIN: once the sending side is shut down, nothing more can be
  // written.
  if (tls_) Drive([&] { return tls_->Shutdown(); }, end);
  if (!net::ShutDownSending(socket_)) Lost();
}

void Channel::EndInGoodOrder(SteadyTime end) noexcept {
  try {
    EndSending(end);
  } catch (...) {
    // The server may have closed its side already.
  }
}

void Channel::Reset() {
  if (tls_) tls_->Abandon();
  // The option must be set while the socket is still open, as CloseSocket gives the handle up. The
  // guard allows a Reset after the socket has gone.
  if (socket_ != net::kNoSocket) net::ResetOnClose(socket_);
  tls_.reset();
  CloseSocket();
}

void Channel::Close() {
  // Reset leaves the flag up, so a later Close, the destructor's included, comes through here
  // again and finds neither stream nor socket to act on.
  if (unfinished_) {
    Reset();
    return;
  }
  tls_.reset();
  CloseSocket();
}

void Channel::CloseSocket() {
  // A second close would hit a handle number that the system may have given to another socket by
  // then.
  if (socket_ == net::kNoSocket) return;
  net::CloseSocket(socket_);
  socket_ = net::kNoSocket;
}

}  // namespace ftp_client::ftp
