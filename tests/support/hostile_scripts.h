#pragma once
// Control-connection misbehaviour a real server will not produce on demand, for the layer's
// tests and the job's.
#include <chrono>
#include <cstddef>
#include <string>

#include "support/scripted_ftp_server.h"

namespace test_support::hostile {

inline constexpr std::size_t kFloodLimit = 256u << 20;

inline void GreetThenTakeLogin(ScriptedConnection& c) {
  c.Reply("220 ready");
  c.Next();
  c.Reply("331 password please");
  c.Next();
}

inline void GreetingCutOff(ScriptedConnection& c) {
  c.Send("220-Welcome\r\n");
  c.Close();
}

inline void LoginReplyCutOff(ScriptedConnection& c) {
  GreetThenTakeLogin(c);
  c.Send("530-Login failed\r\n");
  c.Close();
}

inline void TrickledGreeting(ScriptedConnection& c) {
  c.Trickle("220 Welcome to a server that takes its time\r\n", std::chrono::milliseconds(100));
}

inline void TrickledLoginReply(ScriptedConnection& c) {
  GreetThenTakeLogin(c);
  c.Trickle("230-Welcome\r\n230-to a server\r\n230 that takes its time\r\n", std::chrono::milliseconds(60));
}

// Returns how many bytes the client took before it closed the door.
inline std::size_t EndlessGreeting(ScriptedConnection& c) { return c.Flood("220-more", kFloodLimit); }

inline void TenMegabyteLine(ScriptedConnection& c) { c.Send("220 " + std::string(10u << 20, 'x') + "\r\n"); }

inline void ReplyWithoutACode(ScriptedConnection& c) { c.Send("Hello, this is not FTP\r\n"); }

}  // namespace test_support::hostile
