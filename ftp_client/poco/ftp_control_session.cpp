/*
 * Runs one FTP control connection: it sends command lines, pairs them with replies and opens the
 * data connections that transfers use. `owed_` counts the replies the server still has to send;
 * Command takes in the old ones before it sends, so that its answer is its own. A transfer command
 * leaves one more owed, which FinalReply or ReplyAfterBrokenTransfer collects. Once a command or
 * reply is cut short, `outOfStep_` is set and stays set, and further commands are refused. After
 * StartTls, data connections are secured too.
 */
#include "ftp_client/poco/ftp_control_session.h"

#include <Poco/Net/NetException.h>
#include <Poco/Net/ServerSocket.h>
#include <Poco/Timespan.h>

#include "ftp_client/layer/internet_error_codes.h"
#include "ftp_client/parse/passive_reply.h"

namespace ftp_client::poco {

using Poco::Net::ServerSocket;
using Poco::Net::Socket;
using Poco::Net::SocketAddress;
using Poco::Net::StreamSocket;

namespace {

constexpr std::size_t kReceiveBlock = 4096;

Poco::Timespan Span(std::chrono::milliseconds ms) {
  return Poco::Timespan(static_cast<Poco::Timespan::TimeDiff>(ms.count()) * 1000);
}

// Whether the socket has something to read within `wait` (bytes held by a TLS layer count).
bool Readable(const StreamSocket& socket, std::chrono::milliseconds wait) {
  try {
    // poll() sees only what is still in the socket; without the first test, bytes already taken in
    // by TLS would be waited for in vain.
    return socket.available() > 0 || socket.poll(Span(wait), Socket::SELECT_READ);
  } catch (const Poco::Exception&) {
    return true;  // the read that follows reports what went wrong
  }
}

// Connects within the connect timeout (or what is left before the deadline); `what` names
// the connection in the failure.
void ConnectWithin(StreamSocket& socket, const SocketAddress& address, const InternetWaits& waits,
                   const std::string& what) {
  const auto left = TimeLeft(WaitEnd(waits.timeouts.connect, waits.deadline));
  if (left.count() == 0) throw InternetFailure(kErrorTimeout, "no time left for the " + what);
  // Poco::TimeoutException is itself a Poco::Exception, so it has to be caught first, or a timeout
  // would be reported as a refusal.
  try {
    socket.connect(address, Span(left));
  } catch (const Poco::TimeoutException&) {
    throw InternetFailure(kErrorTimeout, what + " timed out");
  } catch (const Poco::Exception&) {
    throw InternetFailure(kErrorCannotConnect, what + " refused");
  }
}

[[noreturn]] void ServerRefused() { throw InternetFailure(kErrorExtendedError, "server refused"); }

}  // namespace

FtpControlSession::FtpControlSession(const StreamSocket& socket, const InternetWaits& waits,
                                     ReplyObserver onReply)
    : socket_(socket), waits_(waits), onReply_(std::move(onReply)) {}

FtpControlSession::~FtpControlSession() {
  try {
    socket_.close();
  } catch (...) {
    // Nothing more to release.
  }
}

std::unique_ptr<FtpControlSession> FtpControlSession::Open(const SocketAddress& server,
                                                           const InternetWaits& waits,
                                                           ReplyObserver onReply) {
  StreamSocket socket;
  ConnectWithin(socket, server, waits, "control connection");
  socket.setNoDelay(true);
  std::unique_ptr<FtpControlSession> session(new FtpControlSession(socket, waits, std::move(onReply)));
  // The server speaks first, so a reply is owed before any command. Receive counts it off, and a
  // 1xx greeting means that another one is owed.
  session->owed_ = 1;
  FtpReply greeting = session->Receive(WaitEnd(waits.timeouts.reply, waits.deadline));
  // "120 ready in nnn minutes" comes before the real greeting.
  while (greeting.Preliminary()) {
    session->owed_ = 1;
    greeting = session->Receive(WaitEnd(waits.timeouts.reply, waits.deadline));
  }
  if (!greeting.Completion()) ServerRefused();
  return session;
}

// Does not return. The switch in Receive relies on this: its TooLong case would otherwise run on
// into Malformed.
void FtpControlSession::OutOfStep(std::uint32_t code, const char* what) {
  outOfStep_ = true;
  throw InternetFailure(code, what);
}

// Sends the line with its CR LF, in several pieces if need be. A failure midway puts the session
// out of step, because the server may hold half a command and the next line would be joined to it.
void FtpControlSession::Send(const std::string& line) {
  if (outOfStep_) throw InternetFailure(kErrorSessionAborted, "session out of step");
  const std::string bytes = line + "\r\n";
  const SteadyTime end = WaitEnd(waits_.timeouts.reply, waits_.deadline);
  std::size_t sent = 0;
  try {
    while (sent < bytes.size()) {
      const auto left = TimeLeft(end);
      if (left.count() == 0) OutOfStep(kErrorTimeout, "command not sent in time");
      // Set anew for each piece, so many small sends together stay within the one time limit.
      socket_.setSendTimeout(Span(left));
      const int n = socket_.sendBytes(bytes.data() + sent, static_cast<int>(bytes.size() - sent));
      if (n <= 0) OutOfStep(kErrorConnectionAborted, "control connection closed");
      sent += static_cast<std::size_t>(n);
    }
  } catch (const Poco::TimeoutException&) {
    OutOfStep(kErrorTimeout, "command not sent in time");
  } catch (const Poco::Exception&) {
    OutOfStep(kErrorConnectionAborted, "control connection lost");
  }
}

// Gives the next whole reply, from bytes left over or from the socket. One block may hold several
// replies: with "150 ok\\r\\n226 done\\r\\n" the first call uses 8 bytes and leaves `receivedAt_`
// at 8, where the next call goes on without reading.
FtpReply FtpControlSession::Receive(SteadyTime end) {
  for (;;) {
    if (receivedAt_ < received_.size()) {
      receivedAt_ += assembler_.Feed(received_.data() + receivedAt_, received_.size() - receivedAt_);
      switch (assembler_.Status()) {
        case ReplyAssembler::State::Complete: {
          // Each whole reply counts, a preliminary one too; whoever expects another after it has
          // to add it to `owed_`.
          --owed_;
          return assembler_.Take();
        }
        case ReplyAssembler::State::TooLong: OutOfStep(kErrorReplyTooLong, "reply too long");
        case ReplyAssembler::State::Malformed: OutOfStep(kErrorInvalidServerResponse, "reply unreadable");
        case ReplyAssembler::State::NeedMore: break;
      }
      continue;
    }
    const auto left = TimeLeft(end);
    if (left.count() == 0 || !Readable(socket_, left)) {
      // A reply that has begun cannot be finished later: the session has lost its place.
      if (assembler_.Started()) OutOfStep(kErrorTimeout, "reply cut off");
      // Nothing of the reply has come, so the place is not lost: the reply stays owed, and the
      // next command takes it in first.
      throw InternetFailure(kErrorTimeout, "no reply in time");
    }
    received_.resize(kReceiveBlock);
    int n = 0;
    try {
      socket_.setReceiveTimeout(Span(left));
      n = socket_.receiveBytes(received_.data(), static_cast<int>(received_.size()));
    } catch (const Poco::TimeoutException&) {
      n = -1;
    } catch (const Poco::Exception&) {
      n = 0;
    }
    if (n < 0) {
      // The block was sized for reading before any byte came; left as it is, its filler would be
      // fed to the assembler as part of a reply.
      received_.clear();
      receivedAt_ = 0;
      continue;  // the time left decides
    }
    if (n == 0) {
      received_.clear();
      OutOfStep(kErrorConnectionAborted, "control connection closed");
    }
    received_.resize(static_cast<std::size_t>(n));
    receivedAt_ = 0;
  }
}

// Reads and drops replies still owed to earlier commands, without showing them to the observer. If
// a command timed out and its answer comes late, it is taken here and not mistaken for the next
// command's.
void FtpControlSession::TakeOwedReplies() {
  if (outOfStep_) throw InternetFailure(kErrorSessionAborted, "session out of step");
  while (owed_ > 0) {
    try {
      Receive(WaitEnd(waits_.timeouts.reply, waits_.deadline));
    } catch (const InternetFailure&) {
      outOfStep_ = true;
      // Whatever went wrong, the caller learns that the session is over, not that its new command
      // failed, as that was never sent.
      throw InternetFailure(kErrorSessionAborted, "an earlier reply never came");
    }
  }
}

FtpReply FtpControlSession::Command(const std::string& line) {
  TakeOwedReplies();
  Send(line);
  // Counted after the line has gone out and before the wait, so a timeout in Receive leaves the
  // reply on the account.
  ++owed_;
  FtpReply reply = Receive(WaitEnd(waits_.timeouts.reply, waits_.deadline));
  if (onReply_) onReply_(reply);
  return reply;
}

// Adds nothing to `owed_`: SendDataConnectionCommand has already counted this reply.
FtpReply FtpControlSession::FinalReply() {
  if (outOfStep_) throw InternetFailure(kErrorSessionAborted, "session out of step");
  FtpReply reply = Receive(WaitEnd(waits_.timeouts.reply, waits_.deadline));
  if (onReply_) onReply_(reply);
  return reply;
}

// Gives an empty reply instead of throwing when none is owed, the session is out of step or the
// wait runs out. It has a wait of its own, kReplyAfterBrokenTransfer; a reply that has not begun
// by then stays owed for the next command to take in.
FtpReply FtpControlSession::ReplyAfterBrokenTransfer() {
  if (outOfStep_ || owed_ == 0) return {};
  try {
    FtpReply reply = Receive(WaitEnd(kReplyAfterBrokenTransfer, waits_.deadline));
    if (onReply_) onReply_(reply);
    return reply;
  } catch (const InternetFailure&) {
    return {};
  }
}

void FtpControlSession::Quit() {
  // QUIT is sent only when no reply is owed, so that the one read here is its own.
  if (!outOfStep_ && owed_ == 0) {
    try {
      socket_.setSendTimeout(Span(kQuitWait));
      socket_.sendBytes("QUIT\r\n", 6);
      ++owed_;
      Receive(WaitEnd(kQuitWait, waits_.deadline));
    } catch (...) {
      // Leaving anyway.
    }
  }
  // Set however the farewell went, so a later command is refused instead of being tried on a
  // closed socket.
  outOfStep_ = true;
  try {
    socket_.close();
  } catch (...) {
  }
}

// Nothing changes unless the server answers 234. The TlsClient is kept as a bare pointer for the
// data connections to come, so it must outlive their use.
void FtpControlSession::StartTls(TlsClient& tls, const std::string& host) {
  const FtpReply reply = Command("AUTH TLS");
  if (reply.status != 234) throw InternetFailure(kErrorTlsRefused, "AUTH TLS refused");
  socket_ = tls.Secure(socket_, host);
  tls_ = &tls;
  tlsHost_ = host;
}

std::string FtpControlSession::SecurityText() { return tls_ != nullptr ? tls_->Describe(socket_) : ""; }

StreamSocket FtpControlSession::SecureData(const StreamSocket& data) {
  // Without TLS the same socket goes back. With it, the time limits are set before Secure so that
  // they already hold for the handshake; copies of a Poco socket share one underlying socket, so
  // setting them here reaches the caller's as well.
  if (tls_ == nullptr) return data;
  LimitDataWait(const_cast<StreamSocket&>(data));
  return tls_->Secure(data, tlsHost_, &socket_);
}

void FtpControlSession::SetTransferType(bool ascii) {
  const int wanted = ascii ? 'A' : 'I';
  // The type holds for the whole session, so it is asked for only when it changes. It is noted
  // after the server agrees; following a refusal the next call asks again.
  if (transferType_ == wanted) return;
  if (!Command(ascii ? "TYPE A" : "TYPE I").Completion()) ServerRefused();
  transferType_ = wanted;
}

void FtpControlSession::LimitDataWait(StreamSocket& data) const {
  const auto left = TimeLeft(DataWaitEnd());
  // A wait of zero must not reach the socket, where it commonly means no limit at all.
  if (left.count() == 0) throw InternetFailure(kErrorTimeout, "no time left for the data connection");
  // A transfer asks before each block: two system calls a block while nothing changes.
  if (data.impl() == timedSocket_ && left == timedWait_) return;
  data.setReceiveTimeout(Span(left));
  data.setSendTimeout(Span(left));
  // Noted only after both limits are set: if one of the calls throws, the next call sets them
  // again.
  timedSocket_ = data.impl();
  timedWait_ = left;
}

// A transfer brings two replies, such as 150 and later 226. Command has counted the first; the
// second is added only when the first is preliminary, since a refusal has no successor and
// TakeOwedReplies would wait for it in vain.
void FtpControlSession::SendDataConnectionCommand(const std::string& command) {
  const FtpReply reply = Command(command);
  if (!reply.Preliminary()) ServerRefused();
  ++owed_;  // the transfer's final reply
}

// One EPSV that is refused, or whose answer holds no port, is enough: the session then goes
// straight to PASV for later transfers, saving a round trip each time.
std::uint16_t FtpControlSession::PassivePort() {
  std::uint16_t port = 0;
  if (!epsvRefused_) {
    const FtpReply epsv = Command("EPSV");
    if (epsv.Completion() && ParseEpsvPort(epsv.text, port)) return port;
    epsvRefused_ = true;
  }
  const FtpReply pasv = Command("PASV");
  if (!pasv.Completion()) ServerRefused();
  if (!ParsePasvPort(pasv.text, port)) throw InternetFailure(kErrorInvalidServerResponse, "bad PASV reply");
  return port;
}

StreamSocket FtpControlSession::PassiveDataConnection(const std::string& command) {
  const std::uint16_t port = PassivePort();
  StreamSocket data;
  // Connecting comes before the command, so a port that cannot be reached fails while no transfer
  // has started and no final reply is owed.
  ConnectWithin(data, SocketAddress(socket_.peerAddress().host(), port), waits_, "data connection");
  SendDataConnectionCommand(command);
  // After the server's preliminary reply: some servers only then take the handshake.
  return SecureData(data);
}

StreamSocket FtpControlSession::ActiveDataConnection(const std::string& command) {
  const SocketAddress local = socket_.address();
  const Poco::Net::IPAddress server = socket_.peerAddress().host();
  // Listens on the local address that the control connection uses, which the server can evidently
  // talk to; port 0 lets the system choose. This must precede EPRT, as the chosen port is
  // announced there.
  ServerSocket listener(SocketAddress(local.host(), 0), 1);
  const SocketAddress endpoint = listener.address();
  const std::string host = endpoint.host().toString();
  const std::string port = std::to_string(endpoint.port());
  const bool v6 = endpoint.family() == SocketAddress::IPv6;
  FtpReply reply = Command("EPRT |" + std::string(v6 ? "2" : "1") + "|" + host + "|" + port + "|");
  if (!reply.Completion()) {
    // PORT has room for an IPv4 address only, so IPv6 has nothing to fall back on.
    if (v6) ServerRefused();
    std::string hostCommas = host;
    for (char& c : hostCommas) c = c == '.' ? ',' : c;
    reply = Command("PORT " + hostCommas + "," + std::to_string(endpoint.port() / 256) + "," +
                    std::to_string(endpoint.port() % 256));
    if (!reply.Completion()) ServerRefused();
  }
  SendDataConnectionCommand(command);
  // Fixed once for all rounds, so strangers who connect and are turned away do not lengthen the
  // wait.
  const SteadyTime end = DataWaitEnd();
  for (;;) {
    const auto left = TimeLeft(end);
    if (left.count() == 0 || !listener.poll(Span(left), Socket::SELECT_READ)) {
      throw InternetFailure(kErrorTimeout, "the server did not open the data connection");
    }
    SocketAddress peer;
    StreamSocket data = listener.acceptConnection(peer);
    // Only the server we talk to may connect; anybody else is turned away.
    if (peer.host() != server) {
      data.close();
      continue;
    }
    return SecureData(data);
  }
}

// Forgetting the last socket matters because LimitDataWait compares addresses: a new one at the
// same address with the same wait would be left without its time limits.
StreamSocket FtpControlSession::OpenDataConnection(bool passive, const std::string& command) {
  timedSocket_ = nullptr;  // a new socket may take the place of the last one
  return passive ? PassiveDataConnection(command) : ActiveDataConnection(command);
}

}  // namespace ftp_client::poco
