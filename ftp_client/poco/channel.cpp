/*
 * Carries bytes over one socket, plain or through TLS, with each wait cut into slices so that the
 * time limit and the interrupt are checked in between. Connect makes the channel and StartTls may
 * then put TLS on it; sending and receiving look at `tls_` to choose their way. Sending marks the
 * stream unfinished and EndSending clears the mark. Close goes by that mark: an unfinished stream
 * is reset, any other is closed normally.
 */
#include "ftp_client/poco/channel.h"

#include <Poco/Net/NetException.h>
#include <Poco/Net/SocketDefs.h>
#include <Poco/Timespan.h>

#include <algorithm>

#include "ftp_client/layer/internet_error_codes.h"
#include "ftp_client/layer/internet_failure.h"
#include "ftp_client/net/sockets.h"

namespace ftp_client::poco {

using layer::InternetFailure;
using layer::SteadyTime;
using Poco::Net::Socket;
using Poco::Net::StreamSocket;
using State = TlsProgress::State;

namespace {

// The cap also keeps the block length within the int that Poco's calls take.
constexpr int kLargestSend = 1 << 20;

// Poco counts in microseconds: 250 ms becomes 250000.
Poco::Timespan Span(std::chrono::milliseconds ms) {
  return Poco::Timespan(static_cast<Poco::Timespan::TimeDiff>(ms.count()) * 1000);
}

[[noreturn]] void Lost() { throw InternetFailure(layer::kErrorConnectionAborted, "connection lost"); }

// On a plain socket a call that finds nothing to do gives up after one slice with a
// TimeoutException, which sends the loops below back to their check.
void BlockForOneSlice(StreamSocket& socket) {
  socket.setBlocking(true);
  socket.setReceiveTimeout(Span(layer::kWaitSlice));
  socket.setSendTimeout(Span(layer::kWaitSlice));
}

}  // namespace

std::unique_ptr<Channel> Channel::Connect(const Poco::Net::SocketAddress& address, const InternetWaits& waits,
                                          const std::string& what) {
  const SteadyTime end = waits.End(waits.timeouts.connect);
  StreamSocket socket(address.family());
  try {
    socket.connectNB(address);
    for (;;) {
      // The connect was started without blocking; the loop ends when poll reports the socket or
      // when something throws.
      waits.Check(end);
      if (socket.poll(Span(std::min(layer::TimeLeft(end), layer::kWaitSlice)), Socket::SELECT_WRITE | Socket::SELECT_ERROR)) {
        break;
      }
    }
    // A failed connect makes the socket ready as well, so readiness alone does not mean connected.
    if (socket.impl()->socketError() != 0) throw InternetFailure(layer::kErrorCannotConnect, what + " refused");
  } catch (const InternetFailure& failure) {
    // Only a timeout is worded anew, to name the connection; other failures, an interrupt among
    // them, pass on unchanged.
    if (failure.Code() == layer::kErrorTimeout) throw InternetFailure(layer::kErrorTimeout, what + " timed out");
    throw;
  } catch (const Poco::Exception&) {
    throw InternetFailure(layer::kErrorCannotConnect, what + " refused");
  }
  return std::make_unique<Channel>(socket, waits);
}

Channel::Channel(const StreamSocket& socket, const InternetWaits& waits) : socket_(socket), waits_(waits) {
  try {
    socket_.setNoDelay(true);
    BlockForOneSlice(socket_);
  } catch (const Poco::Exception&) {
    Lost();
  }
}

Channel::~Channel() { Close(); }

// Repeats one TLS step until it is done or the peer has ended. The step says which direction it
// waits for, which need not be its own: a read may have to write first. Whether the socket became
// ready is not looked at, because the step is simply tried again and Check decides when to stop.
template <class Step>
TlsProgress Channel::Drive(Step&& step, SteadyTime end) {
  for (;;) {
    const TlsProgress progress = step();
    switch (progress.state) {
      case State::Done:
      case State::Ended: return progress;
      case State::Failed: throw InternetFailure(progress.error, "TLS");
      case State::WantRead:
      case State::WantWrite:
        waits_.Check(end);
        net::SocketReady(static_cast<net::SocketHandle>(socket_.impl()->sockfd()), progress.state == State::WantRead,
                         progress.state == State::WantWrite, std::min(layer::TimeLeft(end), layer::kWaitSlice));
        break;
    }
  }
}

void Channel::StartTls(TlsClient& tls, const std::string& host, const std::string& address, Channel* resumeFrom,
                       SteadyTime end) {
  // The TLS library must come back to us whenever the socket has nothing more for it: a
  // peer that trickles a record byte by byte would otherwise hold one call for ever.
  try {
    socket_.setBlocking(false);
  } catch (const Poco::Exception&) {
    Lost();
  }
  // A null `resumeFrom`, or one without TLS, means there is no earlier session to hand over.
  tls_ = tls.Start(static_cast<std::intptr_t>(socket_.impl()->sockfd()), host, address,
                   resumeFrom != nullptr ? resumeFrom->tls_.get() : nullptr);
  if (!tls_) throw InternetFailure(layer::kErrorTlsHandshake, "TLS not started");
  try {
    Drive([&] { return tls_->Handshake(); }, end);
  } catch (const InternetFailure&) {
    // After a failed handshake the channel must not count as secured, or SecurityText() would
    // describe a session that never came about.
    tls_.reset();
    throw;
  }
}

std::string Channel::SecurityText() const { return tls_ ? tls_->Describe() : std::string(); }

void Channel::SendAll(const char* data, std::size_t size, SteadyTime end) {
  // Set before the first byte and kept even when all have gone out: until EndSending, closing
  // resets the connection, so the peer does not see a normal end after half a file.
  if (size > 0) unfinished_ = true;
  while (size > 0) {
    const int chunk = static_cast<int>(std::min<std::size_t>(size, kLargestSend));
    std::size_t sent = 0;
    if (tls_) {
      // `data` moves only after Drive returns, so each retry offers the same block.
      sent = Drive([&] { return tls_->Write(data, static_cast<std::size_t>(chunk)); }, end).bytes;
    } else {
      waits_.Check(end);
      try {
        const int n = socket_.sendBytes(data, chunk);
        if (n < 0) continue;
        sent = static_cast<std::size_t>(n);
      } catch (const Poco::TimeoutException&) {
        continue;  // a slice without room
      } catch (const Poco::IOException& failure) {
        if (failure.code() == POCO_EWOULDBLOCK || failure.code() == POCO_EAGAIN) continue;
        Lost();
      }
    }
    data += sent;
    size -= sent;
  }
}

// Returns 0 when the peer has ended its side, with TLS or without; a slice that brings nothing is
// not reported but waited through.
std::size_t Channel::ReceiveSome(char* buffer, std::size_t size, SteadyTime end) {
  if (tls_) {
    const TlsProgress progress = Drive([&] { return tls_->Read(buffer, size); }, end);
    return progress.state == State::Ended ? 0 : progress.bytes;
  }
  const int wanted = static_cast<int>(std::min<std::size_t>(size, kLargestSend));
  for (;;) {
    waits_.Check(end);
    try {
      const int n = socket_.receiveBytes(buffer, wanted);
      if (n >= 0) return static_cast<std::size_t>(n);
    } catch (const Poco::TimeoutException&) {
      // A slice without data: the time and the interrupt decide.
    } catch (const Poco::Exception&) {
      Lost();
    }
  }
}

void Channel::EndSending(SteadyTime end) {
  // Cleared first, so if a step below fails, Close() still closes normally instead of resetting.
  unfinished_ = false;
  // TLS has to say goodbye before the sending side is shut, since its closing message travels over
  // the same socket.
  if (tls_) Drive([&] { return tls_->Shutdown(); }, end);
  try {
    socket_.shutdownSend();
  } catch (const Poco::Exception&) {
    Lost();
  }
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
  try {
    // With a linger time of zero, closing drops unsent data and sends a reset in place of the
    // normal end.
    socket_.setLinger(true, 0);
  } catch (...) {
    // Closing goes ahead all the same.
  }
  tls_.reset();
  CloseSocket();
}

void Channel::Close() {
  if (unfinished_) {
    Reset();
    return;
  }
  // The TLS session goes first, as it was given the descriptor that CloseSocket() gives up.
  tls_.reset();
  CloseSocket();
}

// The destructor comes through here, so nothing may be thrown.
void Channel::CloseSocket() {
  try {
    socket_.close();
  } catch (...) {
    // Already gone.
  }
}

}  // namespace ftp_client::poco
