#include "support/proxy_servers.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "support/loopback_ports.h"

namespace test_support {

namespace {

constexpr const char* kMicrosocks = "/usr/bin/microsocks";
constexpr const char* kTinyproxy = "/usr/bin/tinyproxy";

int Count(const std::string& text, const std::string& what) {
  int n = 0;
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
  return n;
}

}  // namespace

bool RealProxy::Available(Kind kind) { return access(kind == Kind::Socks5 ? kMicrosocks : kTinyproxy, X_OK) == 0; }

RealProxy::RealProxy(Kind kind, std::optional<Login> login)
    : kind_(kind), login_(std::move(login)), log_((folder_.path() / "proxy.log").string()) {
  port_ = FreeLoopbackPort();
  std::vector<std::string> args;
  if (kind_ == Kind::Socks5) {
    args = {kMicrosocks, "-i", "127.0.0.1", "-p", std::to_string(port_), "-b", kProxyOutboundAddress};
    if (login_) args.insert(args.end(), {"-u", login_->user, "-P", login_->password});
  } else {
    const std::string config = (folder_.path() / "tinyproxy.conf").string();
    std::ofstream out(config);
    out << "Port " << port_ << "\nListen 127.0.0.1\nBind " << kProxyOutboundAddress << "\nTimeout 60\nLogFile \""
        << log_ << "\"\nLogLevel Connect\nPidFile \"" << (folder_.path() / "tinyproxy.pid").string()
        << "\"\nMaxClients 20\nAllow 127.0.0.1\n";
    if (login_) out << "BasicAuth " << login_->user << " " << login_->password << "\n";
    out.close();
    args = {kTinyproxy, "-d", "-c", config};
  }
  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("fork");
  if (pid_ == 0) {
    // microsocks tells of each tunnel on standard error; tinyproxy writes its own log.
    const int fd = open(kind_ == Kind::Socks5 ? log_.c_str() : "/dev/null", O_WRONLY | O_CREAT | O_APPEND, 0644);
    dup2(fd, STDOUT_FILENO);
    dup2(fd, STDERR_FILENO);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  if (!ListensSoon(port_)) throw std::runtime_error(std::string("the proxy did not start: ") + args[0]);
}

RealProxy::~RealProxy() {
  if (pid_ <= 0) return;
  kill(pid_, SIGKILL);
  waitpid(pid_, nullptr, 0);
}

std::string RealProxy::Url(const std::string& scheme, const std::optional<Login>& login) const {
  return scheme + "://" + (login ? login->user + ":" + login->password + "@" : "") + "127.0.0.1:" +
         std::to_string(port_);
}

int RealProxy::Tunnels() const {
  std::ifstream in(log_);
  std::stringstream text;
  text << in.rdbuf();
  return Count(text.str(), kind_ == Kind::Socks5 ? ": connected to " : "Established connection to host");
}

}  // namespace test_support
