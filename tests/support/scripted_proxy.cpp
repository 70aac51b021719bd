#include "support/scripted_proxy.h"

#include <chrono>
#include <vector>

namespace test_support {

namespace {

using std::chrono::milliseconds;

constexpr milliseconds kSlice(50);
constexpr milliseconds kTrickleGap(200);
constexpr auto kIdleLimit = std::chrono::seconds(20);

// Exactly `size` bytes, or what came before the client went.
std::string ReceiveExactly(TestSocket& client, std::size_t size) {
  std::string bytes;
  char block[512];
  while (bytes.size() < size) {
    const int n = client.Receive(block, std::min(sizeof block, size - bytes.size()));
    if (n <= 0) break;
    bytes.append(block, static_cast<std::size_t>(n));
  }
  return bytes;
}

// An HTTP request's head, up to its empty line.
std::string ReceiveHead(TestSocket& client) {
  std::string head;
  while (head.find("\r\n\r\n") == std::string::npos && head.size() < 65536) {
    const std::string byte = ReceiveExactly(client, 1);
    if (byte.empty()) break;
    head += byte;
  }
  return head;
}

}  // namespace

ScriptedProxy::ScriptedProxy(Protocol protocol, Answer answer, std::string refusal)
    : protocol_(protocol), answer_(answer), refusal_(std::move(refusal)), thread_([this] { Serve(); }) {}

ScriptedProxy::~ScriptedProxy() {
  closing_ = true;
  thread_.join();
}

std::string ScriptedProxy::Url() const {
  return std::string(protocol_ == Protocol::Socks5 ? "socks5h" : "http") + "://127.0.0.1:" +
         std::to_string(listener_.Port());
}

void ScriptedProxy::Serve() {
  std::vector<std::thread> answering;
  auto until = std::chrono::steady_clock::now() + kIdleLimit;
  while (!closing_ && std::chrono::steady_clock::now() < until) {
    if (!listener_.Readable(kSlice)) continue;
    TestSocket client = listener_.Accept();
    ++connections_;
    answering.emplace_back([this, client] { AnswerClient(client); });
    until = std::chrono::steady_clock::now() + kIdleLimit;
  }
  for (auto& thread : answering) thread.join();
}

void ScriptedProxy::AnswerClient(TestSocket client) {
  client.SetReceiveTimeout(std::chrono::seconds(5));
  client.SetSendTimeout(std::chrono::seconds(5));
  if (protocol_ == Protocol::Socks5) {
    AnswerSocks5(client);
  } else {
    AnswerHttp(client);
  }
  Hold(client);
}

void ScriptedProxy::AnswerSocks5(TestSocket& client) {
  const std::string greeting = ReceiveExactly(client, 2);
  if (greeting.size() < 2) return;
  ReceiveExactly(client, static_cast<unsigned char>(greeting[1]));
  switch (answer_) {
    case Answer::LoginWanted: client.SendAll(std::string("\x05\xff", 2)); return;
    case Answer::Garbage: client.SendAll("HTTP/1.1 200 Connection established\r\n\r\n"); return;
    case Answer::Trickle: return Trickle(client, std::string("\x05\x00", 2));
    case Answer::Stall:
    case Answer::Endless: return;
    case Answer::Refusal: break;
  }
  client.SendAll(std::string("\x05\x00", 2));
  const std::string request = ReceiveExactly(client, 5);
  if (request.size() < 5) return;
  // The rest of the request: the address (a name's length came in the fifth byte), the port.
  const unsigned type = static_cast<unsigned char>(request[3]);
  const std::size_t rest = type == 1 ? 3 + 2 : type == 4 ? 15 + 2 : static_cast<unsigned char>(request[4]) + 2u;
  ReceiveExactly(client, rest);
  client.SendAll(std::string("\x05\x05\x00\x01\x00\x00\x00\x00\x00\x00", 10));
}

void ScriptedProxy::AnswerHttp(TestSocket& client) {
  ReceiveHead(client);
  switch (answer_) {
    case Answer::Refusal: client.SendAll(refusal_ + "\r\nContent-Length: 0\r\n\r\n"); return;
    case Answer::LoginWanted:
      client.SendAll(
          "HTTP/1.1 407 Proxy Authentication Required\r\nProxy-Authenticate: Basic realm=\"proxy\"\r\n"
          "Content-Length: 0\r\n\r\n");
      return;
    case Answer::Garbage: client.SendAll("220 ProFTPD Server ready.\r\n"); return;
    case Answer::Trickle: return Trickle(client, "HTTP/1.1 200 Connection established\r\n\r\n");
    case Answer::Endless:
      if (!client.SendAll("HTTP/1.1 200 Connection established\r\n")) return;
      while (!closing_ && client.SendAll("X-Filler: " + std::string(1000, 'x') + "\r\n")) {
      }
      return;
    case Answer::Stall: return;
  }
}

void ScriptedProxy::Trickle(TestSocket& client, const std::string& bytes) {
  for (const char byte : bytes) {
    if (closing_ || !client.SendAll(std::string(1, byte))) return;
    const auto until = std::chrono::steady_clock::now() + kTrickleGap;
    while (!closing_ && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(kSlice);
  }
}

void ScriptedProxy::Hold(TestSocket& client) {
  char block[512];
  while (!closing_) {
    if (!client.Readable(kSlice)) continue;
    if (client.Receive(block, sizeof block) <= 0) return;
  }
}

}  // namespace test_support
