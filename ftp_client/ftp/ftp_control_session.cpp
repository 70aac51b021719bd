/*
 * Holds the command and reply conversation of one FTP session and opens the data connections its
 * transfers need. Command is the centre: it takes replies still owed, sends a line and waits in
 * Receive, which feeds the bytes to one assembler until a reply is whole. owed_ counts the replies
 * to come and outOfStep_ marks a session that has lost its place; nearly every step depends on
 * these two. A transfer runs through OpenDataConnection, which leaves one reply owed for
 * FinalReply or ReplyAfterBrokenTransfer to collect. Open has to connect and read the greeting
 * before any of this can work.
 */
#include "ftp_client/ftp/ftp_control_session.h"

#include <algorithm>
#include <chrono>

#include "ftp_client/layer/internet_error_codes.h"
#include "ftp_client/layer/internet_failure.h"
#include "ftp_client/parse/passive_reply.h"

namespace ftp_client::ftp {

using layer::InternetFailure;
using layer::SteadyTime;
using parse::FtpReply;

namespace {

constexpr std::size_t kReceiveBlock = 4096;
constexpr const char* kNoGreetingDetail = "the server sent no greeting: it may expect implicit TLS, [T=3]";

[[noreturn]] void ServerRefused() { throw InternetFailure(layer::kErrorExtendedError, "server refused"); }

}  // namespace

FtpControlSession::FtpControlSession(const net::Route& route, const InternetWaits& waits, ReplyObserver onReply)
    : route_(route), waits_(waits), onReply_(std::move(onReply)) {}

std::unique_ptr<FtpControlSession> FtpControlSession::Open(const net::Route& route, const net::Destination& server,
                                                           const InternetWaits& waits, ReplyObserver onReply,
                                                           const TlsPeer* implicitTls) {
  std::unique_ptr<FtpControlSession> session(new FtpControlSession(route, waits, std::move(onReply)));
  session->control_ = Channel::Connect(route, server, waits, "control connection", &session->server_);
  // With implicit TLS the greeting comes inside the encrypted stream, so the handshake must be
  // over before ReadGreeting takes its first byte.
  if (implicitTls != nullptr) session->Secure(*implicitTls);
  session->ReadGreeting();
  return session;
}

void FtpControlSession::ReadGreeting() {
  // No command asks for the greeting, so it is entered as owed by hand; Receive takes it off
  // again.
  owed_ = 1;
  // Read before the end is worked out, so that an uncut wait ends no earlier than asked plus the
  // reply timeout. With a timeout of 30 s and a job deadline 10 s away, the end falls short of
  // that sum, and the silence is then reported as an ordinary timeout, without the hint about
  // implicit TLS.
  const SteadyTime asked = std::chrono::steady_clock::now();
  const SteadyTime end = waits_.End(waits_.timeouts.reply);
  FtpReply greeting;
  try {
    greeting = Receive(end);
  } catch (const InternetFailure& failure) {
    // Not one byte in clear for the whole reply timeout (not cut short by the job's deadline):
    // what an implicit FTPS server does while it waits for our handshake.
    const bool silent = failure.Code() == layer::kErrorTimeout && !assembler_.Started() && tls_.client == nullptr &&
                        end >= asked + waits_.timeouts.reply;
    if (silent) throw InternetFailure(layer::kErrorTimeout, "no greeting", kNoGreetingDetail);
    throw;
  }
  // "120 ready in nnn minutes" comes before the real greeting.
  while (greeting.Preliminary()) {
    // Receive has just counted the 120 as the owed reply, but the real greeting is still to come.
    // Each further wait gets a reply timeout of its own.
    owed_ = 1;
    greeting = Receive(waits_.End(waits_.timeouts.reply));
  }
  // A server that turns us away at once ("421 Too many users") says why in its greeting.
  if (onReply_) onReply_(greeting);
  if (!greeting.Completion()) ServerRefused();
}

void FtpControlSession::OutOfStep(std::uint32_t code, const char* what) {
  outOfStep_ = true;
  throw InternetFailure(code, what);
}

void FtpControlSession::Send(const std::string& line) {
  if (outOfStep_) throw InternetFailure(layer::kErrorSessionAborted, "session out of step");
  const std::string bytes = line + "\r\n";
  try {
    control_->SendAll(bytes.data(), bytes.size(), waits_.End(waits_.timeouts.reply));
  } catch (const InternetFailure& failure) {
    // Part of a command may have gone: what the server makes of it cannot be known.
    OutOfStep(failure.Code(), "command not sent");
  }
}

// Uses up received_ from receivedAt_ on before it reads again, so bytes behind a complete reply
// wait for the next call. If one read brings a 150 and a 226 together, the first call returns the
// 150 and the second returns the 226 without touching the socket. Whoever calls this must have
// counted the reply in owed_ beforehand.
FtpReply FtpControlSession::Receive(SteadyTime end) {
  for (;;) {
    if (receivedAt_ < received_.size()) {
      receivedAt_ += assembler_.Feed(received_.data() + receivedAt_, received_.size() - receivedAt_);
      switch (assembler_.Status()) {
        case parse::ReplyAssembler::State::Complete: {
          --owed_;
          return assembler_.Take();
        }
        // OutOfStep never returns, so this case and the next cannot fall through.
        case parse::ReplyAssembler::State::TooLong: OutOfStep(layer::kErrorReplyTooLong, "reply too long");
        case parse::ReplyAssembler::State::Malformed:
          OutOfStep(layer::kErrorInvalidServerResponse, "reply unreadable");
        case parse::ReplyAssembler::State::NeedMore: break;
      }
      continue;
    }
    received_.resize(kReceiveBlock);
    receivedAt_ = 0;
    std::size_t n = 0;
    try {
      n = control_->ReceiveSome(received_.data(), received_.size(), end);
    } catch (const InternetFailure& failure) {
      // The buffer was stretched to the full block for the read. Left so, its filler bytes would
      // be parsed as a reply by the next call.
      received_.clear();
      // A timeout or an interrupt between two replies loses nothing: owed_ still counts the
      // missing one, and the next command takes it first.
      const bool waited = failure.Code() == layer::kErrorTimeout || failure.Code() == layer::kErrorOperationCancelled;
      // A reply that has begun cannot be finished later: the session has lost its place.
      if (!waited || assembler_.Started()) OutOfStep(failure.Code(), "reply cut off");
      throw;  // the reply stays owed
    }
    received_.resize(n);
    // Even an orderly close ends the session here, because the reply being waited for can no
    // longer come.
    if (n == 0) OutOfStep(layer::kErrorConnectionAborted, "control connection closed");
  }
}

void FtpControlSession::TakeOwedReplies() {
  if (outOfStep_) throw InternetFailure(layer::kErrorSessionAborted, "session out of step");
  while (owed_ > 0) {
    try {
      Receive(waits_.End(waits_.timeouts.reply));
    } catch (const InternetFailure&) {
      // Stricter than Receive: here a mere timeout is final too. The next command's reply could
      // not be told from the one still missing, so the command is not sent at all.
      outOfStep_ = true;
      throw InternetFailure(layer::kErrorSessionAborted, "an earlier reply never came");
    }
  }
}

FtpReply FtpControlSession::Command(const std::string& line) {
  TakeOwedReplies();
  Send(line);
  // Counted after Send has succeeded, as a command that failed to go earns no reply, and before
  // Receive, which takes it off. If Receive times out, the count stays at 1 and the next Command
  // begins by waiting for that late reply.
  ++owed_;
  FtpReply reply = Receive(waits_.End(waits_.timeouts.reply));
  if (onReply_) onReply_(reply);
  return reply;
}

// Does not go through TakeOwedReplies, which would throw away the very reply wanted here. It
// relies on SendTransferCommands having counted that reply.
FtpReply FtpControlSession::FinalReply() {
  if (outOfStep_) throw InternetFailure(layer::kErrorSessionAborted, "session out of step");
  FtpReply reply = Receive(waits_.End(waits_.timeouts.reply));
  if (onReply_) onReply_(reply);
  return reply;
}

FtpReply FtpControlSession::ReplyAfterBrokenTransfer() {
  // With nothing owed, a read would sit out its whole wait for a reply that nobody asked for.
  if (outOfStep_ || owed_ == 0) return {};
  try {
    FtpReply reply = Receive(waits_.End(layer::kReplyAfterBrokenTransfer));
    if (onReply_) onReply_(reply);
    return reply;
  } catch (const InternetFailure&) {
    return {};
  }
}

void FtpControlSession::Quit() {
  // With a reply still owed, the next one read would belong to an earlier command and not to QUIT,
  // so the goodbye is skipped.
  if (!outOfStep_ && owed_ == 0) {
    try {
      // One end covers sending, the reply and the orderly close together, so that leaving cannot
      // take three waits.
      const SteadyTime end = waits_.End(layer::kQuitWait);
      control_->SendAll("QUIT\r\n", 6, end);
      ++owed_;
      Receive(end);
      control_->EndInGoodOrder(end);
    } catch (...) {
      // Leaving anyway.
    }
  }
  // Commands after this are refused, and a second Quit goes straight to Close.
  outOfStep_ = true;
  control_->Close();
}

void FtpControlSession::StartTls(const TlsPeer& peer) {
  const FtpReply reply = Command("AUTH TLS");
  if (reply.status != 234) throw InternetFailure(layer::kErrorTlsRefused, "AUTH TLS refused");
  // Whatever came with the consent was sent before the handshake, where anybody on the way
  // could have written it: it must not be read as if it came inside TLS.
  if (receivedAt_ < received_.size()) OutOfStep(layer::kErrorTlsHandshake, "bytes before the TLS handshake");
  Secure(peer);
}

void FtpControlSession::Secure(const TlsPeer& peer) {
  try {
    // No channel to resume from: this is the connection whose session the data connections resume
    // later.
    control_->StartTls(*peer.client, peer.host, peer.address, nullptr, waits_.End(waits_.timeouts.reply));
  } catch (const InternetFailure& failure) {
    OutOfStep(failure.Code(), "TLS handshake");
  }
  // Set once the handshake has succeeded, because SecureData reads a non-null client as TLS in
  // force. The copy holds a bare pointer: the client must live as long as this session opens data
  // connections.
  tls_ = peer;
}

void FtpControlSession::SecureData(Channel& data) {
  if (tls_.client != nullptr) data.StartTls(*tls_.client, tls_.host, tls_.address, control_.get(), DataWaitEnd());
}

void FtpControlSession::SetTransferType(bool ascii) {
  const int wanted = ascii ? 'A' : 'I';
  if (transferType_ == wanted) return;
  if (!Command(ascii ? "TYPE A" : "TYPE I").Completion()) ServerRefused();
  // Remembered after the server has agreed. After a refusal the old value stands, and the next
  // call asks again.
  transferType_ = wanted;
}

bool FtpControlSession::SendTransferCommands(const std::string& command, std::uint64_t restartAt,
                                             const std::string& withoutRestart) {
  std::string transfer = command;
  bool restarted = false;
  if (restartAt > 0) {
    // With restartAt 1000 this sends "REST 1000", and 350 means that the server took it. Any other
    // status leads to withoutRestart being sent in place of command, or to a failure when there is
    // none.
    restarted = Command("REST " + std::to_string(restartAt)).status == 350;
    if (!restarted && withoutRestart.empty()) ServerRefused();
    if (!restarted) transfer = withoutRestart;
  }
  const FtpReply reply = Command(transfer);
  if (!reply.Preliminary()) {
    // A fallback remains untried only if REST was taken. If REST was refused, the command just
    // turned down was the fallback itself, and the refusal is final.
    if (restarted && !withoutRestart.empty()) return false;
    ServerRefused();
  }
  // Command has paid off the preliminary reply; the one that tells the outcome follows the data.
  ++owed_;  // the transfer's final reply
  return true;
}

std::uint16_t FtpControlSession::PassivePort() {
  std::uint16_t port = 0;
  if (!epsvRefused_) {
    const FtpReply epsv = Command("EPSV");
    if (epsv.Completion() && parse::ParseEpsvPort(epsv.text, port)) return port;
    // Kept for the whole session, for a refusal as for an unreadable answer, so later transfers go
    // straight to PASV and save a round trip.
    epsvRefused_ = true;
  }
  const FtpReply pasv = Command("PASV");
  if (!pasv.Completion()) ServerRefused();
  if (!parse::ParsePasvPort(pasv.text, port)) {
    throw InternetFailure(layer::kErrorInvalidServerResponse, "bad PASV reply");
  }
  return port;
}

std::unique_ptr<Channel> FtpControlSession::PassiveDataConnection() {
  return Channel::Connect(route_, server_.OnPort(PassivePort()), waits_, "data connection");
}

std::unique_ptr<Channel> FtpControlSession::OpenDataConnection(bool passive, const std::string& command,
                                                               std::uint64_t restartAt, const std::string& withoutRestart) {
  // A null result means that REST was taken and a fallback exists. The second try passes 0 and an
  // empty fallback, which leaves it two ways out: a connection or an exception.
  std::unique_ptr<Channel> data = OpenDataConnectionOnce(passive, command, restartAt, withoutRestart);
  // REST taken, then the transfer refused ("451 Restart not permitted"): the fallback still
  // keeps the bytes before the restart point. The refusal may have closed the server's
  // data port, so the fallback gets a data connection of its own.
  if (!data) data = OpenDataConnectionOnce(passive, withoutRestart, 0, "");
  return data;
}

std::unique_ptr<Channel> FtpControlSession::OpenDataConnectionOnce(bool passive, const std::string& command,
                                                                   std::uint64_t restartAt,
                                                                   const std::string& withoutRestart) {
  if (passive) {
    // Comes before the transfer command, since asking for the port is a command of its own. If the
    // transfer is then refused, this channel is closed on the way out.
    std::unique_ptr<Channel> data = PassiveDataConnection();
    if (!SendTransferCommands(command, restartAt, withoutRestart)) return nullptr;
    // After the server's preliminary reply: some servers only then take the handshake.
    SecureData(*data);
    return data;
  }
  // Active: the listening port is announced first, the server connects once it has the command.
  std::unique_ptr<Listener> listener = ActiveDataConnection();
  if (!SendTransferCommands(command, restartAt, withoutRestart)) return nullptr;
  std::unique_ptr<Channel> data = AcceptDataConnection(*listener);
  // We take the client's part in TLS here as well, although it was the server that opened this
  // connection.
  SecureData(*data);
  return data;
}

std::unique_ptr<Listener> FtpControlSession::ActiveDataConnection() {
  net::Endpoint local = control_->Address();
  // Port 0 lets the system pick a free one; the number it picked is read back from the listening
  // socket below, since the server has to be told the real one.
  local.port = 0;
  auto listener = std::make_unique<Listener>(local, 1);
  const net::Endpoint endpoint = net::LocalEndpoint(listener->Socket());
  const std::string host = net::HostText(endpoint);
  const std::string port = std::to_string(endpoint.port);
  const bool v6 = endpoint.IsV6();
  FtpReply reply = Command("EPRT |" + std::string(v6 ? "2" : "1") + "|" + host + "|" + port + "|");
  if (!reply.Completion()) {
    // PORT has room for a four-byte address only, so there is nothing to fall back on for IPv6.
    if (v6) ServerRefused();
    std::string hostCommas = host;
    for (char& c : hostCommas) c = c == '.' ? ',' : c;
    // PORT takes the port as two bytes, the high one first: 50000 is sent as 195,80, because 195 *
    // 256 + 80 = 50000.
    reply = Command("PORT " + hostCommas + "," + std::to_string(endpoint.port / 256) + "," +
                    std::to_string(endpoint.port % 256));
    if (!reply.Completion()) ServerRefused();
  }
  return listener;
}

std::unique_ptr<Channel> FtpControlSession::AcceptDataConnection(const Listener& listener) {
  const net::Endpoint server = control_->PeerAddress();
  const SteadyTime end = DataWaitEnd();
  for (;;) {
    if (waits_.Interrupted()) throw InternetFailure(layer::kErrorOperationCancelled, "interrupted");
    const auto left = layer::TimeLeft(end);
    if (left.count() == 0) throw InternetFailure(layer::kErrorTimeout, "the server did not open the data connection");
    if (!net::SocketReady(listener.Socket(), true, false, std::min(left, layer::kWaitSlice))) continue;
    net::Endpoint peer;
    const std::optional<net::SocketHandle> accepted = net::AcceptArrived(listener.Socket(), peer);
    // The connection that woke us may be gone before it is accepted; the wait then goes on towards
    // the same end.
    if (!accepted) continue;
    // Only the server we talk to may connect; anybody else is turned away.
    if (!peer.SameHost(server)) {
      net::CloseSocket(*accepted);
      continue;
    }
    return std::make_unique<Channel>(*accepted, waits_);
  }
}

}  // namespace ftp_client::ftp
