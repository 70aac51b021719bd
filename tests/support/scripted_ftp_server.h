#pragma once
// A small FTP server that answers from a script, for faults a real server will not produce
// on demand. It takes one control connection on 127.0.0.1 and runs the script on its own
// thread; it remembers every command it received.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/test_sockets.h"
#include "support/tls_test_server.h"

namespace test_support {

class ScriptedConnection {
 public:
  ScriptedConnection(TestSocket control, std::vector<std::string>& transcript,
                     std::mutex& mutex);

  // The next command line; empty when the client has gone.
  std::string Next();
  void Reply(const std::string& line);
  // Greets and accepts any login.
  void Login();
  // Answers every command with a positive reply until one starts with `verb`; returns it.
  std::string AnswerUntil(const std::string& verb);
  // Answers EPSV (or, when refuseEpsv, refuses it and answers PASV naming `pasvHost`) with a
  // data port of ours on 127.0.0.1.
  void OfferPassive(bool refuseEpsv = false, const std::string& pasvHost = "127,0,0,1");
  TestSocket AcceptData();
  // A data port of ours on 127.0.0.1, for the script to announce itself.
  std::uint16_t OpenDataPort();
  // Offers a passive data port, takes the STOR that follows with "150" and receives the file
  // whole; nothing when the client went away first. The final reply is the script's.
  std::optional<std::string> ServeStore(bool refuseEpsv = false, const std::string& pasvHost = "127,0,0,1");
  // Offers a passive data port, takes the RETR that follows with "150" and gives the data
  // connection to send on; nothing when the client went away first.
  std::optional<TestSocket> StartRetrieve();
  // Everything the client sends on a data connection until it closes it.
  static std::string ReceiveAll(TestSocket& data);
  // Says nothing until the client closes the control connection (or `limit` passes).
  void WaitForClientToLeave(std::chrono::seconds limit);
  // Drops the control connection at once (RST), as a crashed server would.
  void Abort();
  // Closes the control connection in good order (FIN), in the middle of whatever it said.
  void Close();
  // Sends bytes as they are, no line end added; false when the client has gone.
  bool Send(const std::string& bytes);
  // Sends one byte at a time, `pause` apart, until done or the client has gone.
  void Trickle(const std::string& bytes, std::chrono::milliseconds pause);
  // Sends `line` + CR LF again and again, up to `limit` bytes or until the client has gone;
  // returns how many bytes the client took.
  std::size_t Flood(const std::string& line, std::size_t limit);
  TestSocket& Control() { return control_; }
  // The control connection in TLS from here on (after the script's "234"): its handshake,
  // the server's bytes trickled as asked; false when the client failed it.
  bool StartTls(ServerTls& tls, std::chrono::milliseconds trickle = std::chrono::milliseconds(0));
  ServerTlsStream* Tls() { return tls_.get(); }

 private:
  TestSocket control_;
  std::unique_ptr<ServerTlsStream> tls_;
  std::string pending_;
  std::unique_ptr<TestListener> dataListener_;
  std::vector<std::string>& transcript_;
  std::mutex& mutex_;
};

class ScriptedFtpServer {
 public:
  using Script = std::function<void(ScriptedConnection&)>;
  explicit ScriptedFtpServer(Script script);
  // One script for each connection the client makes, in the order it makes them; each runs
  // on a thread of its own.
  explicit ScriptedFtpServer(std::vector<Script> scripts);
  ~ScriptedFtpServer();

  std::uint16_t Port() const { return port_; }
  std::string Address() const { return "127.0.0.1:" + std::to_string(port_); }
  std::vector<std::string> Commands() const;

 private:
  TestListener listener_;
  std::uint16_t port_ = 0;
  std::vector<std::string> transcript_;
  mutable std::mutex mutex_;
  std::atomic<bool> closing_{false};  // a client that has not come by now will not come
  std::thread thread_;
  std::vector<std::thread> connections_;
};

}  // namespace test_support
