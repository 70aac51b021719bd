/*
 * Runs an FTP control connection on Poco sockets and opens the data connections for its transfers.
 * Open connects and reads the greeting; from then on Command sends a line and takes the next
 * reply, which Receive also passes to the observer. For a transfer, the data port is agreed first
 * and the transfer command is sent after that. The final reply is left to the caller, who must
 * read it before the next command, or that command would get the wrong reply. The session
 * remembers the transfer type and a failed EPSV to save round trips.
 */
#include "ftp_client/ftp_control_session.h"

#include <Poco/Net/DialogSocket.h>
#include <Poco/Net/NetException.h>
#include <Poco/Net/ServerSocket.h>
#include <Poco/Timespan.h>

#include <cctype>

#include "ftp_client/internet_error_codes.h"

using Poco::Net::ServerSocket;
using Poco::Net::SocketAddress;
using Poco::Net::StreamSocket;

namespace {

// Poco counts in microseconds: 1500 ms becomes 1500000.
Poco::Timespan Span(std::chrono::milliseconds ms) {
  return Poco::Timespan(static_cast<Poco::Timespan::TimeDiff>(ms.count()) * 1000);
}

// "229 Entering Extended Passive Mode (|||6446|)": the port between the 3rd and 4th delimiter.
bool ParseEpsvPort(const std::string& text, std::uint16_t& port) {
  const auto open = text.find('(');
  if (open == std::string::npos || open + 1 >= text.size()) return false;
  // The server chooses the delimiter, so it is taken from the text and not assumed to be a bar.
  const char delimiter = text[open + 1];
  std::size_t at = open + 1;
  // In "(|||6446|)" the three passes step over the three bars and leave `at` on the first 6.
  for (int i = 0; i < 3; ++i) {
    at = text.find(delimiter, at);
    if (at == std::string::npos) return false;
    ++at;
  }
  const auto end = text.find(delimiter, at);
  if (end == std::string::npos || end == at) return false;
  unsigned long value = 0;
  for (auto i = at; i < end; ++i) {
    if (!std::isdigit(static_cast<unsigned char>(text[i]))) return false;
    value = value * 10 + static_cast<unsigned long>(text[i] - '0');
    // Checked after each digit, so a long run of digits cannot overflow the value.
    if (value > 65535) return false;
  }
  port = static_cast<std::uint16_t>(value);
  return port != 0;
}

// "227 Entering Passive Mode (h1,h2,h3,h4,p1,p2)": only the port is used.
bool ParsePasvPort(const std::string& text, std::uint16_t& port) {
  // Starts past "227 ", or the status code would be read as the first number. Looking for a digit
  // instead of a parenthesis also accepts replies written without one.
  auto at = text.find_first_of("0123456789", text.size() > 4 ? 4 : 0);
  int numbers[6];
  for (int i = 0; i < 6; ++i) {
    // After a trailing comma `at` equals size(); text[at] is then the null character, which is no
    // digit.
    if (at == std::string::npos || !std::isdigit(static_cast<unsigned char>(text[at]))) return false;
    int value = 0;
    while (at < text.size() && std::isdigit(static_cast<unsigned char>(text[at]))) {
      value = value * 10 + (text[at++] - '0');
      if (value > 255) return false;
    }
    numbers[i] = value;
    if (i < 5) {
      if (at >= text.size() || text[at] != ',') return false;
      ++at;
    }
  }
  // The port comes as high and low byte: 25,46 gives 25 * 256 + 46 = 6446.
  port = static_cast<std::uint16_t>(numbers[4] * 256 + numbers[5]);
  return port != 0;
}

[[noreturn]] void ServerRefused() { throw InternetFailure(kErrorExtendedError, "server refused"); }

}  // namespace

// The false tells the base class not to read the greeting itself; Open does so, with our timeout
// and with the observer in place.
FtpControlSession::FtpControlSession(const StreamSocket& socket, const InternetTimeouts& timeouts,
                                     ReplyObserver onReply)
    : Poco::Net::FTPClientSession(socket, false), timeouts_(timeouts), onReply_(std::move(onReply)) {}

FtpControlSession::~FtpControlSession() = default;

StreamSocket& FtpControlSession::ControlSocket() {
  if (_pControlSocket == nullptr) throw InternetFailure(kErrorConnectionAborted, "no control connection");
  return *_pControlSocket;
}

std::unique_ptr<FtpControlSession> FtpControlSession::Open(const SocketAddress& server,
                                                           const InternetTimeouts& timeouts,
                                                           ReplyObserver onReply) {
  StreamSocket socket;
  socket.connect(server, Span(timeouts.connect));
  std::unique_ptr<FtpControlSession> session(new FtpControlSession(socket, timeouts, std::move(onReply)));
  // A server may first send a 1xx reply to say it will be ready later; the real greeting follows
  // it.
  FtpReply greeting = session->ReadReply(timeouts.reply);
  while (greeting.Preliminary()) greeting = session->ReadReply(timeouts.reply);
  if (!greeting.Completion()) ServerRefused();
  return session;
}

FtpReply FtpControlSession::Receive(std::chrono::milliseconds timeout) {
  // The base class holds its control socket as a DialogSocket, so this cast back from StreamSocket
  // is valid.
  auto& socket = static_cast<Poco::Net::DialogSocket&>(ControlSocket());
  socket.setReceiveTimeout(Span(timeout));
  FtpReply reply;
  reply.status = socket.receiveStatusMessage(reply.text);
  // Status 0 is never returned from here, which lets PendingReply use it for "no reply".
  if (reply.status == 0) throw InternetFailure(kErrorConnectionAborted, "control connection closed");
  if (onReply_) onReply_(reply);
  return reply;
}

FtpReply FtpControlSession::ReadReply(std::chrono::milliseconds timeout) { return Receive(timeout); }

// A lost connection or a timeout also comes back as the empty reply, so callers that are closing
// need no handling of their own.
FtpReply FtpControlSession::PendingReply(std::chrono::milliseconds wait) {
  try {
    if (!ControlSocket().poll(Span(wait), Poco::Net::Socket::SELECT_READ)) return {};
    return Receive(wait);
  } catch (const std::exception&) {
    return {};
  }
}

FtpReply FtpControlSession::Command(const std::string& line) {
  auto& socket = static_cast<Poco::Net::DialogSocket&>(ControlSocket());
  socket.setSendTimeout(Span(timeouts_.reply));
  socket.sendMessage(line);
  return Receive(timeouts_.reply);
}

void FtpControlSession::Quit() {
  constexpr std::chrono::milliseconds kQuitWait{1000};
  try {
    auto& socket = static_cast<Poco::Net::DialogSocket&>(ControlSocket());
    // Replaces the much longer reply timeout, so a stalled server cannot hold up the sending
    // either.
    socket.setSendTimeout(Span(kQuitWait));
    socket.sendMessage("QUIT");
  } catch (...) {
    return;
  }
  PendingReply(kQuitWait);
}

void FtpControlSession::SetTransferType(bool ascii) {
  const int wanted = ascii ? 'A' : 'I';
  if (transferType_ == wanted) return;
  if (!Command(ascii ? "TYPE A" : "TYPE I").Completion()) ServerRefused();
  // Stored only after the server agreed, so a refused type is asked for again next time. The
  // initial 0 matches neither letter, which makes the first call send TYPE.
  transferType_ = wanted;
}

void FtpControlSession::SetDataTimeouts(StreamSocket& data) const {
  data.setReceiveTimeout(Span(timeouts_.data));
  data.setSendTimeout(Span(timeouts_.data));
}

void FtpControlSession::SendDataConnectionCommand(const std::string& command) {
  FtpReply reply = Command(command);
  // Even a 2xx reply counts as a refusal here: the transfer has to be announced with a 1xx reply
  // while the data is still to come.
  if (!reply.Preliminary()) ServerRefused();
}

std::uint16_t FtpControlSession::PassivePort() {
  std::uint16_t port = 0;
  if (!epsvRefused_) {
    const FtpReply epsv = Command("EPSV");
    if (epsv.Completion() && ParseEpsvPort(epsv.text, port)) return port;
    // Also reached when EPSV was accepted but its port could not be read; the rest of the session
    // then goes straight to PASV.
    epsvRefused_ = true;
  }
  const FtpReply pasv = Command("PASV");
  if (!pasv.Completion()) ServerRefused();
  if (!ParsePasvPort(pasv.text, port)) throw InternetFailure(kErrorCannotConnect, "bad PASV reply");
  return port;
}

StreamSocket FtpControlSession::PassiveDataConnection(const std::string& command) {
  // The connection is made before the transfer command is sent, so a failed connect leaves no
  // transfer started and no reply outstanding.
  const std::uint16_t port = PassivePort();
  StreamSocket data;
  try {
    data.connect(SocketAddress(ControlSocket().peerAddress().host(), port), Span(timeouts_.connect));
  } catch (const Poco::TimeoutException&) {
    // TimeoutException derives from Poco::Exception, so it has to be caught first to keep its own
    // code.
    throw InternetFailure(kErrorTimeout, "data connection timed out");
  } catch (const Poco::Exception&) {
    throw InternetFailure(kErrorCannotConnect, "data connection refused");
  }
  SetDataTimeouts(data);
  SendDataConnectionCommand(command);
  return data;
}

StreamSocket FtpControlSession::ActiveDataConnection(const std::string& command) {
  const SocketAddress local = ControlSocket().address();
  const Poco::Net::IPAddress server = ControlSocket().peerAddress().host();
  // Port 0 lets the system pick a free one. Listening must start before EPRT or PORT, which tell
  // the server that port.
  ServerSocket listener(SocketAddress(local.host(), 0), 1);
  const SocketAddress endpoint = listener.address();
  const std::string host = endpoint.host().toString();
  const std::string port = std::to_string(endpoint.port());
  const bool v6 = endpoint.family() == SocketAddress::IPv6;
  FtpReply reply = Command("EPRT |" + std::string(v6 ? "2" : "1") + "|" + host + "|" + port + "|");
  if (!reply.Completion()) {
    // PORT has room only for a four-byte IPv4 address, so IPv6 has nothing to fall back on.
    if (v6) ServerRefused();
    std::string hostCommas = host;
    for (char& c : hostCommas) c = c == '.' ? ',' : c;
    // The reverse of the PASV sum: port 6446 is sent as 25,46.
    reply = Command("PORT " + hostCommas + "," + std::to_string(endpoint.port() / 256) + "," +
                    std::to_string(endpoint.port() % 256));
    if (!reply.Completion()) ServerRefused();
  }
  // Sent before accepting, because the server connects only once it has a transfer to carry out.
  SendDataConnectionCommand(command);
  // Fixed once outside the loop, so connections that are turned away do not extend the wait.
  const auto deadline = std::chrono::steady_clock::now() + timeouts_.data;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0 || !listener.poll(Span(left), Poco::Net::Socket::SELECT_READ)) {
      throw InternetFailure(kErrorTimeout, "the server did not open the data connection");
    }
    SocketAddress peer;
    StreamSocket data = listener.acceptConnection(peer);
    // Only the server we talk to may connect; anybody else is turned away.
    if (peer.host() != server) {
      data.close();
      continue;
    }
    SetDataTimeouts(data);
    return data;
  }
}

StreamSocket FtpControlSession::OpenDataConnection(bool passive, const std::string& command) {
  return passive ? PassiveDataConnection(command) : ActiveDataConnection(command);
}
