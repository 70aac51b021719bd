#include "support/scripted_ftp_server.h"

#include <algorithm>
#include <csignal>
#include <thread>

namespace test_support {

namespace {

// Bounds a single wait, be it for a client, a command or a data connection, so a silent client
// ends the script's step instead of hanging the test.
constexpr std::chrono::milliseconds kScriptWait(10000);

}  // namespace

ScriptedConnection::ScriptedConnection(TestSocket control, std::vector<std::string>& transcript,
                                       std::mutex& mutex)
    : control_(std::move(control)), transcript_(transcript), mutex_(mutex) {
  control_.SetReceiveTimeout(kScriptWait);
}

// Bytes after the first CR LF stay in pending_ for the next call: "USER a\r\nPA" returns "USER a"
// and keeps "PA". A line still incomplete when the client leaves or the timeout passes is not
// recorded.
std::string ScriptedConnection::Next() {
  for (;;) {
    const auto end = pending_.find("\r\n");
    if (end != std::string::npos) {
      std::string line = pending_.substr(0, end);
      pending_.erase(0, end + 2);
      // Locked only for the append and not during a receive, so Commands never waits for a silent
      // client.
      std::lock_guard<std::mutex> lock(mutex_);
      transcript_.push_back(line);
      return line;
    }
    if (tls_) {
      const std::string more = tls_->Receive();
      if (more.empty()) return {};
      pending_ += more;
      continue;
    }
    char buffer[1024];
    const int n = control_.Receive(buffer, sizeof buffer);
    if (n <= 0) return {};
    pending_.append(buffer, static_cast<std::size_t>(n));
  }
}

void ScriptedConnection::Reply(const std::string& line) {
  const std::string text = line + "\r\n";
  if (tls_) {
    tls_->Send(text);
    return;
  }
  control_.Send(text.data(), text.size());  // a client that went away sees it from its side
}

void ScriptedConnection::Login() {
  Reply("220 scripted server ready");
  // USER gets its 331 inside AnswerUntil, while PASS comes back unanswered; the 230 is its reply.
  AnswerUntil("PASS");
  Reply("230 logged in");
}

// The matching command is not answered here, so the caller owes its reply. The match is on the
// prefix: "STOR" finds "STOR a.txt".
std::string ScriptedConnection::AnswerUntil(const std::string& verb) {
  for (;;) {
    const std::string line = Next();
    if (line.empty() || line.rfind(verb, 0) == 0) return line;
    if (line.rfind("USER", 0) == 0) {
      Reply("331 password please");
    } else if (line.rfind("FEAT", 0) == 0) {
      Reply("211 no features");
    } else {
      Reply("200 ok");
    }
  }
}

void ScriptedConnection::OfferPassive(bool refuseEpsv, const std::string& pasvHost) {
  // The listener is open before any reply names its port, because the client may connect as soon
  // as it reads the number.
  dataListener_ = std::make_unique<TestListener>();
  const unsigned port = dataListener_->Port();
  std::string request = Next();
  while (!request.empty() && request.rfind("EPSV", 0) != 0 && request.rfind("PASV", 0) != 0) {
    Reply("200 ok");
    request = Next();
  }
  if (request.rfind("EPSV", 0) == 0) {
    if (!refuseEpsv) {
      Reply("229 Entering Extended Passive Mode (|||" + std::to_string(port) + "|)");
      return;
    }
    Reply("502 not implemented");
    // Takes the command that follows the refusal, for which the 227 below is the reply.
    Next();
  }
  // The port travels as two bytes: 50000 is sent as 195,80, since 195 * 256 + 80 = 50000.
  Reply("227 Entering Passive Mode (" + pasvHost + "," + std::to_string(port / 256) + "," +
        std::to_string(port % 256) + ")");
}

std::uint16_t ScriptedConnection::OpenDataPort() {
  dataListener_ = std::make_unique<TestListener>();
  return dataListener_->Port();
}

std::optional<std::string> ScriptedConnection::ServeStore(bool refuseEpsv, const std::string& pasvHost) {
  OfferPassive(refuseEpsv, pasvHost);
  if (AnswerUntil("STOR").empty()) return std::nullopt;
  Reply("150 go ahead");
  auto data = AcceptData();
  return ReceiveAll(data);
}

std::optional<TestSocket> ScriptedConnection::StartRetrieve() {
  OfferPassive();
  if (AnswerUntil("RETR").empty()) return std::nullopt;
  Reply("150 sending");
  return AcceptData();
}

TestSocket ScriptedConnection::AcceptData() {
  if (!dataListener_) return TestSocket();
  TestSocket data = dataListener_->Accept(kScriptWait);
  data.SetReceiveTimeout(kScriptWait);
  return data;
}

std::string ScriptedConnection::ReceiveAll(TestSocket& data) {
  std::string all;
  char buffer[65536];
  for (;;) {
    const int n = data.Receive(buffer, sizeof buffer);
    // An orderly close, an error and a timeout all end the loop alike, with what has arrived so
    // far.
    if (n <= 0) return all;
    all.append(buffer, static_cast<std::size_t>(n));
  }
}

void ScriptedConnection::WaitForClientToLeave(std::chrono::seconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  char buffer[256];
  while (std::chrono::steady_clock::now() < deadline) {
    if (!control_.Readable(std::chrono::milliseconds(200))) continue;
    // Reads the socket directly, past Next, so whatever arrives is dropped and does not show up in
    // Commands.
    if (control_.Receive(buffer, sizeof buffer) <= 0) return;
  }
}

void ScriptedConnection::Close() {
  control_.ShutDown();
  control_.Close();
}

bool ScriptedConnection::StartTls(ServerTls& tls, std::chrono::milliseconds trickle) {
  // Once tls_ is set, Next, Reply, Send and Trickle go through it. After a failed handshake it is
  // null and they would use the bare socket, so a script should stop on false.
  tls_ = tls.Accept(control_, trickle);
  return tls_ != nullptr;
}

bool ScriptedConnection::Send(const std::string& bytes) {
  if (tls_) return tls_->Send(bytes);
  return control_.SendAll(bytes);
}

void ScriptedConnection::Trickle(const std::string& bytes, std::chrono::milliseconds pause) {
  if (tls_) {
    tls_->Send(bytes, pause);
    return;
  }
  for (const char c : bytes) {
    if (!Send(std::string(1, c))) return;
    std::this_thread::sleep_for(pause);
  }
}

std::size_t ScriptedConnection::Flood(const std::string& line, std::size_t limit) {
  std::string block;
  while (block.size() < 64 * 1024) block += line + "\r\n";
  std::size_t sent = 0;
  // Without this a client that stays connected but stops reading would block the send for good.
  control_.SetSendTimeout(kScriptWait);
  while (sent < limit && Send(block)) sent += block.size();
  // The count grows by whole blocks, as the limit is checked between them: a line of 62 characters
  // makes blocks of 65536 bytes, and a limit of 100000 lets 131072 through.
  return sent;
}

void ScriptedConnection::Abort() {
  // Has to come before Close, since it decides how the close ends the connection.
  control_.ResetOnClose();
  control_.Close();
}

ScriptedFtpServer::ScriptedFtpServer(Script script) : ScriptedFtpServer(std::vector<Script>{std::move(script)}) {}

// As many clients may knock at once as there are scripts (twenty jobs started together): a
// full backlog drops a knock, and that client waits for a greeting the server never sends.
ScriptedFtpServer::ScriptedFtpServer(std::vector<Script> scripts)
    : listener_(static_cast<int>(std::max<std::size_t>(scripts.size(), 4))), port_(listener_.Port()) {
  // A client that went away must give the script an error, not end the tests.
  std::signal(SIGPIPE, SIG_IGN);
  thread_ = std::thread([this, scripts = std::move(scripts)] {
    for (const Script& script : scripts) {
      const auto until = std::chrono::steady_clock::now() + kScriptWait;
      const std::chrono::milliseconds slice(50);
      while (!listener_.Readable(slice)) {
        if (closing_ || std::chrono::steady_clock::now() >= until) return;
      }
      connections_.emplace_back([this, script, control = listener_.Accept()] {
        ScriptedConnection connection(control, transcript_, mutex_);
        script(connection);
      });
    }
  });
}

ScriptedFtpServer::~ScriptedFtpServer() {
  closing_ = true;
  // Joined first, as this thread is the one that appends to connections_; only then can the loop
  // below walk it.
  if (thread_.joinable()) thread_.join();
  for (auto& connection : connections_) connection.join();
}

std::vector<std::string> ScriptedFtpServer::Commands() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return transcript_;
}

}  // namespace test_support
