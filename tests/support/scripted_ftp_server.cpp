#include "support/scripted_ftp_server.h"

#include <Poco/Net/SocketAddress.h>

#include <csignal>
#include <thread>

namespace test_support {

using Poco::Net::ServerSocket;
using Poco::Net::SocketAddress;
using Poco::Net::StreamSocket;

namespace {

const Poco::Timespan kScriptWait(10, 0);

}  // namespace

void ResetOnClose(StreamSocket& socket) { socket.setLinger(true, 0); }

ScriptedConnection::ScriptedConnection(StreamSocket control, std::vector<std::string>& transcript,
                                       std::mutex& mutex)
    : control_(std::move(control)), transcript_(transcript), mutex_(mutex) {
  control_.setReceiveTimeout(kScriptWait);
}

std::string ScriptedConnection::Next() {
  for (;;) {
    const auto end = pending_.find("\r\n");
    if (end != std::string::npos) {
      std::string line = pending_.substr(0, end);
      pending_.erase(0, end + 2);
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
    int n = 0;
    try {
      n = control_.receiveBytes(buffer, sizeof buffer);
    } catch (...) {
      n = 0;
    }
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
  try {
    control_.sendBytes(text.data(), static_cast<int>(text.size()));
  } catch (...) {
    // The client went away; the test will see it from its side.
  }
}

void ScriptedConnection::Login() {
  Reply("220 scripted server ready");
  AnswerUntil("PASS");
  Reply("230 logged in");
}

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
  dataListener_ = std::make_unique<ServerSocket>(SocketAddress("127.0.0.1", 0), 4);
  const unsigned port = dataListener_->address().port();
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
    Next();
  }
  Reply("227 Entering Passive Mode (" + pasvHost + "," + std::to_string(port / 256) + "," +
        std::to_string(port % 256) + ")");
}

std::uint16_t ScriptedConnection::OpenDataPort() {
  dataListener_ = std::make_unique<ServerSocket>(SocketAddress("127.0.0.1", 0), 4);
  return dataListener_->address().port();
}

std::optional<std::string> ScriptedConnection::ServeStore(bool refuseEpsv, const std::string& pasvHost) {
  OfferPassive(refuseEpsv, pasvHost);
  if (AnswerUntil("STOR").empty()) return std::nullopt;
  Reply("150 go ahead");
  auto data = AcceptData();
  return ReceiveAll(data);
}

std::optional<StreamSocket> ScriptedConnection::StartRetrieve() {
  OfferPassive();
  if (AnswerUntil("RETR").empty()) return std::nullopt;
  Reply("150 sending");
  return AcceptData();
}

StreamSocket ScriptedConnection::AcceptData() {
  if (!dataListener_ || !dataListener_->poll(kScriptWait, Poco::Net::Socket::SELECT_READ)) {
    return StreamSocket();
  }
  StreamSocket data = dataListener_->acceptConnection();
  data.setReceiveTimeout(kScriptWait);
  return data;
}

std::string ScriptedConnection::ReceiveAll(StreamSocket& data) {
  std::string all;
  char buffer[65536];
  for (;;) {
    int n = 0;
    try {
      n = data.receiveBytes(buffer, sizeof buffer);
    } catch (...) {
      n = 0;
    }
    if (n <= 0) return all;
    all.append(buffer, static_cast<std::size_t>(n));
  }
}

void ScriptedConnection::WaitForClientToLeave(std::chrono::seconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  char buffer[256];
  while (std::chrono::steady_clock::now() < deadline) {
    try {
      if (!control_.poll(Poco::Timespan(0, 200000), Poco::Net::Socket::SELECT_READ)) continue;
      if (control_.receiveBytes(buffer, sizeof buffer) <= 0) return;
    } catch (...) {
      return;
    }
  }
}

void ScriptedConnection::Close() {
  try {
    control_.shutdown();
    control_.close();
  } catch (...) {
  }
}

bool ScriptedConnection::StartTls(ServerTls& tls, std::chrono::milliseconds trickle) {
  tls_ = tls.Accept(control_, trickle);
  return tls_ != nullptr;
}

bool ScriptedConnection::Send(const std::string& bytes) {
  if (tls_) return tls_->Send(bytes);
  try {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
      const int n = control_.sendBytes(bytes.data() + sent, static_cast<int>(bytes.size() - sent));
      if (n <= 0) return false;
      sent += static_cast<std::size_t>(n);
    }
    return true;
  } catch (...) {
    return false;
  }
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
  control_.setSendTimeout(kScriptWait);
  while (sent < limit && Send(block)) sent += block.size();
  return sent;
}

void ScriptedConnection::Abort() {
  ResetOnClose(control_);
  control_.close();
}

ScriptedFtpServer::ScriptedFtpServer(Script script) : ScriptedFtpServer(std::vector<Script>{std::move(script)}) {}

ScriptedFtpServer::ScriptedFtpServer(std::vector<Script> scripts)
    : listener_(SocketAddress("127.0.0.1", 0), 4), port_(listener_.address().port()) {
  // A client that went away must give the script an error, not end the tests.
  std::signal(SIGPIPE, SIG_IGN);
  thread_ = std::thread([this, scripts = std::move(scripts)] {
    for (const Script& script : scripts) {
      const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(kScriptWait.totalMicroseconds());
      const Poco::Timespan slice(0, 50000);
      while (!listener_.poll(slice, Poco::Net::Socket::SELECT_READ)) {
        if (closing_ || std::chrono::steady_clock::now() >= until) return;
      }
      connections_.emplace_back([this, script, control = listener_.acceptConnection()] {
        ScriptedConnection connection(control, transcript_, mutex_);
        script(connection);
      });
    }
  });
}

ScriptedFtpServer::~ScriptedFtpServer() {
  closing_ = true;
  if (thread_.joinable()) thread_.join();
  for (auto& connection : connections_) connection.join();
}

std::vector<std::string> ScriptedFtpServer::Commands() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return transcript_;
}

}  // namespace test_support
