// The scripted server's hostile modes as a program of their own, for a client that cannot
// link the test fixtures (the Windows job under wine):
//   hostile_ftp_server MODE
// prints "port N" once it listens on 127.0.0.1, serves one connection per mode's script and
// ends when its standard input closes. MODE is one of the names below.
#include <iostream>
#include <map>
#include <string>

#include "support/hostile_scripts.h"
#include "support/scripted_ftp_server.h"

namespace {

using test_support::ScriptedConnection;
using test_support::ScriptedFtpServer;
using namespace test_support::hostile;

// A server that takes the whole file, then drops the connection or never says how it went.
void StoreThen(ScriptedConnection& c, bool drop) {
  c.Login();
  if (!c.ServeStore()) return;
  if (drop) {
    c.Abort();
  } else {
    c.WaitForClientToLeave(std::chrono::seconds(120));
  }
}

// EPSV refused and PASV naming a host elsewhere: a client that follows the address never
// reaches the data port, which waits here on 127.0.0.1.
void PassiveElsewhere(ScriptedConnection& c) {
  c.Login();
  if (!c.ServeStore(true, "10,9,8,7")) return;
  c.Reply("226 Transfer complete");
  c.AnswerUntil("QUIT");
}

const std::map<std::string, ScriptedFtpServer::Script>& Modes() {
  static const std::map<std::string, ScriptedFtpServer::Script> modes = {
      {"greeting-cut-off", GreetingCutOff},
      {"trickled-login-reply", TrickledLoginReply},
      {"endless-greeting", [](ScriptedConnection& c) { EndlessGreeting(c); }},
      {"ten-megabyte-line", TenMegabyteLine},
      {"stalled-greeting", [](ScriptedConnection& c) { c.WaitForClientToLeave(std::chrono::seconds(120)); }},
      {"dropped-after-data", [](ScriptedConnection& c) { StoreThen(c, true); }},
      {"no-final-reply", [](ScriptedConnection& c) { StoreThen(c, false); }},
      {"passive-elsewhere", PassiveElsewhere},
  };
  return modes;
}

}  // namespace

int main(int argc, char** argv) {
  const auto mode = argc == 2 ? Modes().find(argv[1]) : Modes().end();
  if (mode == Modes().end()) {
    std::cerr << "usage: hostile_ftp_server MODE; modes:";
    for (const auto& [name, script] : Modes()) std::cerr << ' ' << name;
    std::cerr << '\n';
    return 2;
  }
  ScriptedFtpServer server(mode->second);
  std::cout << "port " << server.Port() << std::endl;
  std::string ignored;
  while (std::getline(std::cin, ignored)) {
  }
  return 0;
}
