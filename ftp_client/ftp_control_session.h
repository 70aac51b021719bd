#pragma once
// One FTP control connection over Poco's client session, with data connections of our own:
// passive tries EPSV then PASV and always connects to the control connection's peer (the
// address inside a PASV reply is ignored, so a server cannot steer us to another host);
// active sends EPRT or PORT with the control connection's local address and accepts only
// the server's host. Every read and write has a timeout.
#include <Poco/Net/FTPClientSession.h>
#include <Poco/Net/SocketAddress.h>
#include <Poco/Net/StreamSocket.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "ftp_client/ftp_reply.h"

struct InternetTimeouts {
  std::chrono::milliseconds connect{30000};
  std::chrono::milliseconds reply{60000};
  std::chrono::milliseconds data{60000};
};

inline constexpr InternetTimeouts kDefaultInternetTimeouts{};

class FtpControlSession : private Poco::Net::FTPClientSession {
 public:
  using ReplyObserver = std::function<void(const FtpReply&)>;

  // Connects to the server and reads its greeting; throws InternetFailure. onReply hears
  // every reply, the greeting included.
  static std::unique_ptr<FtpControlSession> Open(const Poco::Net::SocketAddress& server,
                                                 const InternetTimeouts& timeouts,
                                                 ReplyObserver onReply);
  ~FtpControlSession() override;

  // Sends one command line and reads its reply.
  FtpReply Command(const std::string& line);
  // Reads the next reply (the final reply of a transfer, for example).
  FtpReply ReadReply(std::chrono::milliseconds timeout);
  // A reply that has already arrived or arrives within `wait`; status 0 when none.
  FtpReply PendingReply(std::chrono::milliseconds wait);

  // Says goodbye without waiting long for the answer: a connection that is closing must not
  // hold the job.
  void Quit();

  // Opens a data connection and sends the transfer command (STOR, RETR, LIST ...); returns
  // once the server has accepted it with a preliminary reply.
  Poco::Net::StreamSocket OpenDataConnection(bool passive, const std::string& command);

  // Sends TYPE A or TYPE I unless that type is already set.
  void SetTransferType(bool ascii);

  const InternetTimeouts& Timeouts() const { return timeouts_; }

 private:
  FtpControlSession(const Poco::Net::StreamSocket& socket, const InternetTimeouts& timeouts,
                    ReplyObserver onReply);

  FtpReply Receive(std::chrono::milliseconds timeout);
  // The control connection's socket; the base class keeps it.
  Poco::Net::StreamSocket& ControlSocket();
  Poco::Net::StreamSocket PassiveDataConnection(const std::string& command);
  Poco::Net::StreamSocket ActiveDataConnection(const std::string& command);
  std::uint16_t PassivePort();
  void SendDataConnectionCommand(const std::string& command);
  void SetDataTimeouts(Poco::Net::StreamSocket& data) const;

  InternetTimeouts timeouts_;
  ReplyObserver onReply_;
  int transferType_ = 0;  // 0 unknown, 'A' or 'I'
  bool epsvRefused_ = false;
};
