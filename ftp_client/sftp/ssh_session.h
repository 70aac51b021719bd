#pragma once
// One SSH connection that carries SFTP, over libssh2 in non-blocking mode: every call of the
// library runs until it stops asking to wait, within the caller's end and the backend's
// deadline and interrupt. Opening checks the server's host key before anything is sent
// that a stranger could use: no password, no key signature.
#include <libssh2.h>
#include <libssh2_sftp.h>

#include <memory>
#include <optional>
#include <string>
#include <type_traits>

#include "ftp_client/layer/internet_calls.h"
#include "ftp_client/layer/internet_error_codes.h"
#include "ftp_client/layer/internet_failure.h"
#include "ftp_client/layer/internet_waits.h"
#include "ftp_client/net/route.h"
#include "ftp_client/net/sockets.h"
#include "ftp_client/parse/server_address.h"
#include "ftp_client/sftp/packet_memory.h"

namespace ftp_client::sftp {

using layer::InternetWaits;
using layer::SteadyTime;

// What the login needs besides the settings: the texts read from the local files.
struct SshCredentials {
  std::string user;
  std::string password;    // or the private key's passphrase
  std::optional<std::string> privateKey;  // the key file's text; none: log in with the password
  std::string knownHosts;  // the known_hosts file's text, when one was given
};

class SshSession {
 public:
  // Connects by `route` (straight, or through the proxy: the host key is checked all the same,
  // for the server's name). Throws InternetFailure; `failureDetail` then says what the server
  // showed, when it helps (its host key's kind and fingerprint), or what the proxy answered.
  static std::unique_ptr<SshSession> Open(const parse::ServerAddress& server, const layer::SshSettings& settings,
                                          const SshCredentials& credentials, const net::Route& route,
                                          const InternetWaits& waits, std::string& failureDetail);
  // Frees everything at once, saying no goodbye.
  ~SshSession();
  SshSession(const SshSession&) = delete;
  SshSession& operator=(const SshSession&) = delete;

  // Runs a library call until it no longer asks to wait (its result, for integer results, is
  // not LIBSSH2_ERROR_EAGAIN; for pointers, not null with that error pending), within `end`.
  // A wait that ends by time or interrupt leaves the session broken: the library is then in
  // the middle of an exchange.
  template <class Call>
  auto Await(Call call, SteadyTime end) -> decltype(call());
  // Throws the failure of the library call that just returned `result` (< 0, or null).
  [[noreturn]] void Fail(long result, const char* what);
  // A session that failed in mid-exchange: every later call fails at once (12111).
  void RequireWhole() const;
  bool Broken() const { return broken_; }

  LIBSSH2_SESSION* Session() const { return session_; }
  LIBSSH2_SFTP* Sftp() const { return sftp_; }
  // The folder the login left us in (empty when the server would not say).
  const std::string& HomeFolder() const { return home_; }
  // The algorithms, the host key and SFTP, in one line without secrets.
  std::string Describe() const;
  // Says goodbye (SFTP, then SSH) within `end`; the session is over either way.
  void Close(SteadyTime end);
  // Frees an SFTP handle: politely within `end` while the session is whole (the server's
  // answer returned: 0, or the library's failure), at once otherwise (a failure returned).
  // A wait that ends by time or interrupt frees it at once, then throws.
  int CloseHandle(LIBSSH2_SFTP_HANDLE* handle, SteadyTime end);

 private:
  SshSession(net::SocketHandle socket, const InternetWaits& waits);
  void WaitForSocket(SteadyTime end);
  // Takes the lines a server sends before its version line, within `end` and a bound; one
  // that answers as FTP or mail servers do, with a numbered greeting, is no SSH server.
  void SkipLinesBeforeVersion(SteadyTime end);
  void Handshake(const parse::ServerAddress& server, const layer::SshSettings& settings,
                 const SshCredentials& credentials, std::string& failureDetail);
  // Whether the key exchange has shown the server's host key (and its digest) yet.
  bool HostKeyShown() const;
  void CheckHostKey(const parse::ServerAddress& server, const layer::SshSettings& settings,
                    const SshCredentials& credentials, std::string& failureDetail);
  void LogIn(const SshCredentials& credentials, std::string& failureDetail);
  // With the private key only: a key that fails is never followed by the password.
  void LogInWithKey(const SshCredentials& credentials, SteadyTime end, std::string& failureDetail);
  // By password, or keyboard-interactive answered with it, whichever `methods` offers.
  void LogInWithPassword(const SshCredentials& credentials, const char* methods, SteadyTime end);
  void StartSftp();
  // Frees the library's objects and the socket without a word to the server.
  void Drop();
  // Frees an SFTP handle on a session that can no longer be spoken to.
  void FreeHandleAtOnce(LIBSSH2_SFTP_HANDLE* handle);

  struct Callbacks;
  // What the library's callbacks reach through the session's abstract pointer.
  struct CallbackContext {
    PacketMemory memory;
    const std::string* kbdintPassword = nullptr;  // during a keyboard-interactive login only
  };

  net::SocketHandle socket_;
  const InternetWaits& waits_;
  CallbackContext callbacks_;  // before the session: it outlives it
  LIBSSH2_SESSION* session_ = nullptr;
  LIBSSH2_SFTP* sftp_ = nullptr;
  std::string home_;
  std::string fingerprint_;
  const char* hostKeyLabel_ = "";
  bool broken_ = false;
};

template <class Call>
auto SshSession::Await(Call call, SteadyTime end) -> decltype(call()) {
  RequireWhole();
  for (;;) {
    auto result = call();
    if (callbacks_.memory.Exhausted()) {
      broken_ = true;
      throw layer::InternetFailure(layer::kErrorSshTooMuchHeld, "SSH packets past the memory cap");
    }
    if constexpr (std::is_pointer_v<decltype(result)>) {
      if (result != nullptr || libssh2_session_last_errno(session_) != LIBSSH2_ERROR_EAGAIN) return result;
    } else {
      if (static_cast<long>(result) != LIBSSH2_ERROR_EAGAIN) return result;
    }
    WaitForSocket(end);
  }
}

}  // namespace ftp_client::sftp
