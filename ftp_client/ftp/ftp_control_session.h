#pragma once
// One FTP control connection, with data connections of our own: passive tries EPSV then
// PASV and always connects to the control connection's peer (the address inside a PASV
// reply is ignored, so a server cannot steer us to another host), through the proxy when
// the control connection went through one (asking it for the same address, or the same
// name); active sends EPRT or PORT with the control connection's local address and accepts
// only the server's host.
//
// Every wait is bounded (InternetTimeouts, cut short by the job's deadline) and so is every
// reply (kMaxReplyBytes). The session keeps count of the replies the server still owes: a
// command first takes those (within the reply timeout) and never reads an earlier command's
// reply. When that cannot be known any more (a reply cut off, too long or unreadable, or the
// connection lost) the session is out of step and every later command fails at once.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ftp_client/layer/internet_limits.h"
#include "ftp_client/parse/ftp_reply.h"
#include "ftp_client/parse/reply_assembler.h"
#include "ftp_client/ftp/channel.h"
#include "ftp_client/layer/internet_waits.h"
#include "ftp_client/tls/tls_client.h"

namespace ftp_client::ftp {

// A listening socket of an active-mode transfer, closed with it.
class Listener {
 public:
  Listener(const net::Endpoint& local, int backlog) : socket_(net::Listen(local, backlog)) {}
  ~Listener() { net::CloseSocket(socket_); }
  Listener(const Listener&) = delete;
  Listener& operator=(const Listener&) = delete;
  net::SocketHandle Socket() const { return socket_; }

 private:
  net::SocketHandle socket_;
};

// Whom TLS is for: the client that checks the server, and the `host` it must be (or the IP
// address it was read as: tls::TlsClient::Start).
struct TlsPeer {
  tls::TlsClient* client = nullptr;
  std::string host;
  std::string address;
};

class FtpControlSession {
 public:
  using ReplyObserver = std::function<void(const parse::FtpReply&)>;

  // Connects by `route` and reads the greeting; throws InternetFailure. onReply hears every
  // reply that answers something we asked (the greeting included), not the late ones a
  // command skips. Each of the server's addresses is tried in turn. Passive data connections
  // go the same route to the same place. With `implicitTls`, TLS from the first byte
  // (implicit FTPS): the handshake within the reply timeout, then the greeting inside it, and
  // every data connection in TLS too. A server that says nothing at all, in clear, for the
  // whole reply timeout is 12002 with a detail: it may be waiting for a handshake.
  static std::unique_ptr<FtpControlSession> Open(const net::Route& route, const net::Destination& server,
                                                 const InternetWaits& waits, ReplyObserver onReply,
                                                 const TlsPeer* implicitTls = nullptr);
  FtpControlSession(const FtpControlSession&) = delete;
  FtpControlSession& operator=(const FtpControlSession&) = delete;

  // Sends one command line and reads its reply.
  parse::FtpReply Command(const std::string& line);
  // The final reply of a transfer whose data connection has ended.
  parse::FtpReply FinalReply();
  // After a transfer that ended abnormally: its final reply if the server gives it soon;
  // status 0 when it does not, and the reply stays owed.
  parse::FtpReply ReplyAfterBrokenTransfer();
  // Says goodbye, waiting at most kQuitWait, and closes.
  void Quit();
  // Whether the session can still tell which reply answers what (no reply cut off, owed
  // beyond hope, or lost with the connection).
  bool InStep() const { return !outOfStep_; }

  // AUTH TLS, then TLS on the control connection and on every data connection after it.
  // Throws 12903 when the server refuses (nothing secret has been sent), 12905 when anything
  // but the handshake follows the server's consent.
  void StartTls(const TlsPeer& peer);
  // "TLSv1.3 (...)" once TLS is in force; empty before.
  std::string SecurityText() const { return control_->SecurityText(); }

  // Opens a data connection and sends the transfer command (STOR, RETR, LIST ...); returns
  // once the server has accepted it with a preliminary reply. Its final reply is then owed.
  // With `restartAt`, REST comes first (RFC 3659), and `withoutRestart` is sent instead of
  // `command` when the server refuses REST, or takes it and then refuses `command`.
  std::unique_ptr<Channel> OpenDataConnection(bool passive, const std::string& command, std::uint64_t restartAt = 0,
                                              const std::string& withoutRestart = "");
  // Sends TYPE A or TYPE I unless that type is already set.
  void SetTransferType(bool ascii);
  // The end of a data-connection wait (one read or write) that starts now.
  layer::SteadyTime DataWaitEnd() const { return waits_.End(waits_.timeouts.data); }

 private:
  FtpControlSession(const net::Route& route, const InternetWaits& waits, ReplyObserver onReply);

  void ReadGreeting();
  // TLS on the control connection from here on, and on every data connection after it.
  void Secure(const TlsPeer& peer);
  void Send(const std::string& line);
  parse::FtpReply Receive(layer::SteadyTime end);
  void TakeOwedReplies();
  [[noreturn]] void OutOfStep(std::uint32_t code, const char* what);
  std::unique_ptr<Channel> PassiveDataConnection();
  // Listens for the server and tells it where (EPRT, or PORT).
  std::unique_ptr<Listener> ActiveDataConnection();
  // The server's connection to the listener; anybody else's is turned away.
  std::unique_ptr<Channel> AcceptDataConnection(const Listener& listener);
  std::uint16_t PassivePort();
  // One try of OpenDataConnection; null when REST was taken and the transfer then refused
  // (`withoutRestart` not tried yet).
  std::unique_ptr<Channel> OpenDataConnectionOnce(bool passive, const std::string& command, std::uint64_t restartAt,
                                                  const std::string& withoutRestart);
  // REST (when asked for), then the transfer command, which must be accepted with a
  // preliminary reply; its final reply is then owed. False when REST was taken and the
  // transfer then refused, where `withoutRestart` could still be tried.
  bool SendTransferCommands(const std::string& command, std::uint64_t restartAt, const std::string& withoutRestart);
  // TLS on a data connection when it is in force, resuming the control connection's session.
  void SecureData(Channel& data);

  net::Route route_;
  net::Destination server_;  // where the control connection went: the address reached, or the name
  std::unique_ptr<Channel> control_;
  const InternetWaits& waits_;
  ReplyObserver onReply_;
  parse::ReplyAssembler assembler_{layer::kMaxReplyBytes};
  std::vector<char> received_;  // bytes received and not yet used
  std::size_t receivedAt_ = 0;
  int owed_ = 0;
  bool outOfStep_ = false;
  int transferType_ = 0;  // 0 unknown, 'A' or 'I'
  bool epsvRefused_ = false;
  TlsPeer tls_;  // its client set once TLS is in force
};

}  // namespace ftp_client::ftp
