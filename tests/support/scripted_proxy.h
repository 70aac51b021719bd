#pragma once
// A proxy of our own on 127.0.0.1, for the answers real proxies do not give: it reads each
// connection's handshake as far as it goes, answers as it is told, and never connects
// onward. It counts the connections it took.
#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

#include "support/test_sockets.h"

namespace test_support {

class ScriptedProxy {
 public:
  enum class Protocol { Socks5, Http };
  enum class Answer {
    Refusal,      // SOCKS5 reply 5 (connection refused); HTTP 403
    Stall,        // nothing at all, the connection held open
    Trickle,      // a whole answer, one byte at a time, too slowly to end within the connect timeout
    Garbage,      // another protocol's words: an HTTP status to SOCKS5, an FTP greeting to HTTP
    Endless,      // (HTTP) a status line, then headers for ever
    LoginWanted,  // SOCKS5 accepts no method offered (0xff); HTTP 407
  };

  // An HTTP refusal answers with `refusal` as its status line.
  ScriptedProxy(Protocol protocol, Answer answer, std::string refusal = "HTTP/1.1 403 Forbidden");
  ~ScriptedProxy();
  ScriptedProxy(const ScriptedProxy&) = delete;
  ScriptedProxy& operator=(const ScriptedProxy&) = delete;

  // The [X=..] value that names it ("socks5h://127.0.0.1:port", "http://127.0.0.1:port").
  std::string Url() const;
  std::uint16_t Port() const { return listener_.Port(); }
  int Connections() const { return connections_; }

 private:
  void Serve();
  void AnswerClient(TestSocket client);
  void AnswerSocks5(TestSocket& client);
  void AnswerHttp(TestSocket& client);
  // Sends `bytes` one at a time, slowly, while the proxy lives.
  void Trickle(TestSocket& client, const std::string& bytes);
  // Keeps the connection open, saying nothing, until the client goes or the proxy ends.
  void Hold(TestSocket& client);

  Protocol protocol_;
  Answer answer_;
  std::string refusal_;
  TestListener listener_{8};
  std::atomic<int> connections_{0};
  std::atomic<bool> closing_{false};
  std::thread thread_;
};

}  // namespace test_support
