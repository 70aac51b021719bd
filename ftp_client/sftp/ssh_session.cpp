#include "ftp_client/sftp/ssh_session.h"

#include <algorithm>
#include <cstdlib>
#include <chrono>
#include <cstring>
#include <mutex>
#include <string_view>

#include "ftp_client/layer/internet_error_codes.h"
#include "ftp_client/layer/internet_failure.h"
#include "ftp_client/sftp/host_keys.h"

namespace ftp_client::sftp {

using layer::InternetFailure;

namespace {

// Only what is sound today: no SHA-1 key exchange, no CBC, no MAC or signature over SHA-1.
// The authenticated ciphers first (AES-GCM is the cheapest where the processor has AES
// instructions), MACs over the encrypted text before those over the plain text.
constexpr const char* kKeyExchanges =
    "curve25519-sha256,curve25519-sha256@libssh.org,ecdh-sha2-nistp256,ecdh-sha2-nistp384,ecdh-sha2-nistp521,"
    "diffie-hellman-group-exchange-sha256,diffie-hellman-group16-sha512,diffie-hellman-group18-sha512,"
    "diffie-hellman-group14-sha256";
constexpr const char* kCiphers =
    "aes128-gcm@openssh.com,aes256-gcm@openssh.com,chacha20-poly1305@openssh.com,aes128-ctr,aes192-ctr,aes256-ctr";
constexpr const char* kMacs =
    "hmac-sha2-256-etm@openssh.com,hmac-sha2-512-etm@openssh.com,hmac-sha2-256,hmac-sha2-512";
// How an RSA key of ours signs a login (never ssh-rsa: SHA-1).
constexpr const char* kRsaSignatures = "rsa-sha2-512,rsa-sha2-256";
// How many times a call of the library is repeated while it asks to wait, when nothing may
// be waited for (the socket is already shut down: it cannot ask for long).
constexpr int kTriesWithoutWaiting = 8;

// libssh2_init changes global state and is not thread-safe, so sessions opened on several threads
// must go through this one call.
void StartLibrary() {
  static std::once_flag once;
  std::call_once(once, [] { libssh2_init(0); });
}

// The status of a refused SFTP request, in the words of the protocol.
std::string SftpStatusText(unsigned long status) {
  // Indexed by the status number, so the order matters: status 3 gives "SFTP: Permission denied
  // (status 3)". A number past the table, such as 12, gives "Unknown status" with its number.
  static const char* const kTexts[] = {"OK",         "End of file",   "No such file",    "Permission denied",
                                       "Failure",    "Bad message",   "No connection",   "Connection lost",
                                       "Operation unsupported"};
  const std::string text = status < std::size(kTexts) ? kTexts[status] : "Unknown status";
  return "SFTP: " + text + " (status " + std::to_string(status) + ")";
}

// The library's callbacks find their context through the session's abstract pointer.
template <class Context>
Context& ContextOf(void** abstract) {
  // The cast is unchecked: `Context` must be the type of the object handed to
  // libssh2_session_init_ex.
  return *static_cast<Context*>(*abstract);
}

}  // namespace

// Static functions, because libssh2 takes plain C function pointers. The library's memory goes
// through the context's allocator, so `callbacks_` must live until the session has been freed.
struct SshSession::Callbacks {
  static void* Allocate(std::size_t size, void** abstract) { return ContextOf<CallbackContext>(abstract).memory.Allocate(size); }
  static void Free(void* memory, void** abstract) { ContextOf<CallbackContext>(abstract).memory.Free(memory); }
  static void* Reallocate(void* memory, std::size_t size, void** abstract) {
    return ContextOf<CallbackContext>(abstract).memory.Reallocate(memory, size);
  }
  // Answers a keyboard-interactive login that asks for one thing with the password.
  static void AnswerWithPassword(const char*, int, const char*, int, int prompts, const LIBSSH2_USERAUTH_KBDINT_PROMPT*,
                                 LIBSSH2_USERAUTH_KBDINT_RESPONSE* responses, void** abstract) {
    CallbackContext& context = ContextOf<CallbackContext>(abstract);
    const std::string* password = context.kbdintPassword;
    // A round with no prompt needs no answer, and one with several cannot be met with a single
    // password: the responses stay as they came.
    if (prompts != 1 || password == nullptr) return;
    // The library frees the answer through the session's own allocator.
    auto* text = static_cast<char*>(context.memory.Allocate(password->size() + 1));
    if (text == nullptr) return;
    // The copy includes the closing zero, while the length given to the library leaves it out.
    std::memcpy(text, password->c_str(), password->size() + 1);
    responses[0].text = text;
    responses[0].length = static_cast<unsigned int>(password->size());
  }
};

namespace {

// Compares whole names between commas, so "password" is not found inside a longer method name. A
// null list offers nothing.
bool Offers(const char* methods, std::string_view method) {
  if (methods == nullptr) return false;
  const std::string_view list(methods);
  std::size_t at = 0;
  while (at <= list.size()) {
    // In "publickey,password" the first name ends at 9 and the next begins at 10. With no further
    // comma `end` is the list's size, so `at` then passes it and the loop stops.
    const std::size_t end = std::min(list.find(',', at), list.size());
    if (list.substr(at, end - at) == method) return true;
    at = end + 1;
  }
  return false;
}

}  // namespace

SshSession::SshSession(net::SocketHandle socket, const InternetWaits& waits) : socket_(socket), waits_(waits) {
  // The library sends each message on its own (a window adjustment, then the next request):
  // held back until the first is acknowledged, the second waits out the peer's delayed ACK.
  net::SendAtOnce(socket_);
}

SshSession::~SshSession() { Drop(); }

std::unique_ptr<SshSession> SshSession::Open(const parse::ServerAddress& server, const layer::SshSettings& settings,
                                             const SshCredentials& credentials, const net::Route& route,
                                             const InternetWaits& waits, std::string& failureDetail) {
  StartLibrary();
  net::SocketHandle socket = net::kNoSocket;
  try {
    socket = route.Connect(route.To(server.host, server.port), waits, waits.End(waits.timeouts.connect));
  } catch (const layer::InternetFailure& failure) {
    if (!failure.Detail().empty()) failureDetail = failure.Detail();
    throw;
  }
  std::unique_ptr<SshSession> ssh(new SshSession(socket, waits));
  ssh->Handshake(server, settings, credentials, failureDetail);
  ssh->LogIn(credentials, failureDetail);
  ssh->StartSftp();
  return ssh;
}

void SshSession::RequireWhole() const {
  if (broken_ || session_ == nullptr) throw InternetFailure(layer::kErrorSessionAborted, "SSH session broken");
}

// Waits at most one slice and returns whether or not the socket is ready, so the caller has to try
// its library call again and come back here.
void SshSession::WaitForSocket(SteadyTime end) {
  try {
    waits_.Check(end);
  } catch (...) {
    // Giving up here leaves a library call half done, and another request cannot follow it on the
    // same session.
    broken_ = true;
    throw;
  }
  // The library knows which way it is stuck: even a read may first have to send something, so the
  // direction does not follow from the call.
  const int directions = libssh2_session_block_directions(session_);
  net::SocketReady(socket_, (directions & LIBSSH2_SESSION_BLOCK_INBOUND) != 0,
                   (directions & LIBSSH2_SESSION_BLOCK_OUTBOUND) != 0,
                   std::min(layer::TimeLeft(end), layer::kWaitSlice));
}

void SshSession::Fail(long result, const char* what) {
  const int error = result < 0 ? static_cast<int>(result) : libssh2_session_last_errno(session_);
  switch (error) {
    case LIBSSH2_ERROR_SFTP_PROTOCOL:
      throw InternetFailure::Refusal(SftpStatusText(libssh2_sftp_last_error(sftp_)));
    case LIBSSH2_ERROR_ALLOC: throw InternetFailure(layer::kErrorInternalError, what);
    case LIBSSH2_ERROR_BUFFER_TOO_SMALL: throw InternetFailure(layer::kErrorListingLineTooLong, what);
    default:
      // Anything else leaves the exchange with the server unfinished.
      broken_ = true;
      throw InternetFailure(layer::kErrorConnectionAborted, what);
  }
}

void SshSession::Handshake(const parse::ServerAddress& server, const layer::SshSettings& settings,
                           const SshCredentials& credentials, std::string& failureDetail) {
  session_ = libssh2_session_init_ex(Callbacks::Allocate, Callbacks::Free, Callbacks::Reallocate, &callbacks_);
  if (session_ == nullptr) throw InternetFailure(layer::kErrorInternalError, "no SSH session");
  libssh2_session_set_blocking(session_, 0);
  // Ask first for the kinds of key the known_hosts file lists for the host, then the others
  // (so that a server without them shows which key it has).
  std::vector<const HostKeyKind*> kinds;
  if (!settings.knownHostsFile.empty()) {
    kinds = KnownHosts(credentials.knownHosts).KindsFor(server.host, server.port);
  }
  for (const HostKeyKind& kind : AcceptedHostKeyKinds()) {
    if (std::find(kinds.begin(), kinds.end(), &kind) == kinds.end()) kinds.push_back(&kind);
  }
  const std::string hostKeys = HostKeyAlgorithms(kinds);
  for (const auto& [method, list] : {std::pair{LIBSSH2_METHOD_KEX, kKeyExchanges},
                                     std::pair{LIBSSH2_METHOD_HOSTKEY, hostKeys.c_str()},
                                     std::pair{LIBSSH2_METHOD_CRYPT_CS, kCiphers}, std::pair{LIBSSH2_METHOD_CRYPT_SC, kCiphers},
                                     std::pair{LIBSSH2_METHOD_MAC_CS, kMacs}, std::pair{LIBSSH2_METHOD_MAC_SC, kMacs},
                                     std::pair{LIBSSH2_METHOD_SIGN_ALGO, kRsaSignatures}}) {
    if (libssh2_session_method_pref(session_, method, list) != 0) {
      throw InternetFailure(layer::kErrorInternalError, "SSH methods");
    }
  }
  const SteadyTime end = waits_.End(waits_.timeouts.reply);
  SkipLinesBeforeVersion(end);
  // libssh2 knows the server's key once it has taken the server's key exchange reply, whose
  // signature it checks in the same call, long before the handshake ends: the key is judged
  // at the first wait after that, so that a server that shows a wrong key and then falls
  // silent is refused for its key, not for its silence.
  bool judged = false;
  const int result = Await(
      [&] {
        const int step = libssh2_session_handshake(session_, static_cast<libssh2_socket_t>(socket_));
        if (step == LIBSSH2_ERROR_EAGAIN && !judged && HostKeyShown()) {
          judged = true;
          CheckHostKey(server, settings, credentials, failureDetail);
        }
        return step;
      },
      end);
  if (result != 0) {
    const bool lost = result == LIBSSH2_ERROR_SOCKET_RECV || result == LIBSSH2_ERROR_SOCKET_SEND ||
                      result == LIBSSH2_ERROR_SOCKET_DISCONNECT;
    broken_ = true;
    throw InternetFailure(lost ? layer::kErrorConnectionAborted : layer::kErrorSshHandshake, "SSH handshake");
  }
  if (!judged) CheckHostKey(server, settings, credentials, failureDetail);
}

// One deadline covers the question about methods and the login itself.
void SshSession::LogIn(const SshCredentials& credentials, std::string& failureDetail) {
  const SteadyTime end = waits_.End(waits_.timeouts.reply);
  const auto& user = credentials.user;
  // Asking for the methods is itself a login attempt without credentials. Null means either that
  // the server accepted it or that the call failed, and the next line tells which.
  const char* methods = Await(
      [&] { return libssh2_userauth_list(session_, user.c_str(), static_cast<unsigned int>(user.size())); }, end);
  if (methods == nullptr && libssh2_userauth_authenticated(session_)) return;  // no login asked
  // With a private key the password is not tried as a login: LogInWithKey uses it as the
  // passphrase of the key.
  if (credentials.privateKey) {
    LogInWithKey(credentials, end, failureDetail);
  } else {
    LogInWithPassword(credentials, methods, end);
  }
}

void SshSession::LogInWithKey(const SshCredentials& credentials, SteadyTime end, std::string& failureDetail) {
  const auto& user = credentials.user;
  const int result = Await(
      [&] {
        // No public key is passed; the library derives it from the private one.
        return libssh2_userauth_publickey_frommemory(session_, user.c_str(), user.size(), nullptr, 0,
                                                     credentials.privateKey->data(), credentials.privateKey->size(),
                                                     credentials.password.c_str());
      },
      end);
  if (result == 0) return;
  // The key is read before anything is sent: these are the key's own failures.
  if (result == LIBSSH2_ERROR_FILE || result == LIBSSH2_ERROR_PROTO || result == LIBSSH2_ERROR_KEYFILE_AUTH_FAILED ||
      result == LIBSSH2_ERROR_METHOD_NOT_SUPPORTED) {
    throw InternetFailure(layer::kErrorPrivateKeyUnusable, "private key");
  }
  if (result == LIBSSH2_ERROR_METHOD_NONE) {
    failureDetail = "the server takes RSA keys with SHA-1 signatures only: SHA-2 (rsa-sha2-256, rsa-sha2-512) is required";
    throw InternetFailure(layer::kErrorLoginFailure, "RSA key without SHA-2");
  }
  // The server turned the key down, which is a login failure and not a broken connection. What
  // matches none of these tests goes to Fail.
  if (result == LIBSSH2_ERROR_AUTHENTICATION_FAILED || result == LIBSSH2_ERROR_PUBLICKEY_UNVERIFIED) {
    throw InternetFailure(layer::kErrorLoginFailure, "key refused");
  }
  Fail(result, "key login");
}

void SshSession::LogInWithPassword(const SshCredentials& credentials, const char* methods, SteadyTime end) {
  const auto& user = credentials.user;
  // Stays in place when the server offers neither method, and becomes kErrorLoginFailure below.
  // The plain password method is preferred when both are offered.
  int result = LIBSSH2_ERROR_METHOD_NOT_SUPPORTED;
  if (Offers(methods, "password")) {
    result = Await(
        [&] {
          return libssh2_userauth_password_ex(session_, user.c_str(), static_cast<unsigned int>(user.size()),
                                              credentials.password.c_str(),
                                              static_cast<unsigned int>(credentials.password.size()), nullptr);
        },
        end);
  } else if (Offers(methods, "keyboard-interactive")) {
    // The library's callback has no parameter for the password, so it travels through the context.
    // The pointer is cleared after the call, as it refers to the caller's credentials.
    callbacks_.kbdintPassword = &credentials.password;
    result = Await(
        [&] {
          return libssh2_userauth_keyboard_interactive_ex(session_, user.c_str(),
                                                          static_cast<unsigned int>(user.size()),
                                                          Callbacks::AnswerWithPassword);
        },
        end);
    callbacks_.kbdintPassword = nullptr;
  }
  if (result == 0) return;
  // An expired password counts as a refused one: no callback for changing it was given to the
  // library.
  if (result == LIBSSH2_ERROR_AUTHENTICATION_FAILED || result == LIBSSH2_ERROR_PASSWORD_EXPIRED) {
    throw InternetFailure(layer::kErrorIncorrectPassword, "password refused");
  }
  if (result == LIBSSH2_ERROR_METHOD_NOT_SUPPORTED) throw InternetFailure(layer::kErrorLoginFailure, "no login method");
  Fail(result, "password login");
}

void SshSession::StartSftp() {
  const SteadyTime end = waits_.End(waits_.timeouts.reply);
  sftp_ = Await([&] { return libssh2_sftp_init(session_); }, end);
  if (sftp_ == nullptr) {
    const int error = libssh2_session_last_errno(session_);
    if (error == LIBSSH2_ERROR_CHANNEL_FAILURE || error == LIBSSH2_ERROR_CHANNEL_REQUEST_DENIED) {
      throw InternetFailure::Refusal("SFTP: the server offers no SFTP service");
    }
    Fail(error, "SFTP start");
  }
  // A failing realpath may answer success with an empty path: only a path from the root is
  // taken; anything else leaves the folder unknown, and names relative.
  char path[4096];
  const int length = Await([&] { return libssh2_sftp_realpath(sftp_, ".", path, sizeof path - 1); }, end);
  if (length > 0 && path[0] == '/') home_.assign(path, static_cast<std::size_t>(length));
}

std::string SshSession::Describe() const {
  // A method the library cannot name, as before the handshake, shows as "?".
  const auto method = [this](int which) {
    const char* name = libssh2_session_methods(session_, which);
    return std::string(name != nullptr ? name : "?");
  };
  // The two directions are agreed separately; the cipher and MAC named here are those from client
  // to server.
  return method(LIBSSH2_METHOD_KEX) + ", " + method(LIBSSH2_METHOD_HOSTKEY) + " " + fingerprint_ + ", " +
         method(LIBSSH2_METHOD_CRYPT_CS) + ", " + method(LIBSSH2_METHOD_MAC_CS) +
         " (SFTP 3; no passive or active mode)";
}

// The handle must not be used after this call, whichever way it ends. A broken session sends
// nothing and returns LIBSSH2_ERROR_SOCKET_DISCONNECT.
int SshSession::CloseHandle(LIBSSH2_SFTP_HANDLE* handle, SteadyTime end) {
  if (!broken_) {
    try {
      return Await([&] { return libssh2_sftp_close_handle(handle); }, end);
    } catch (const InternetFailure&) {
      // A close that ran out of time has left its request unfinished, so the handle can be freed
      // only by giving up the connection.
      FreeHandleAtOnce(handle);
      throw;
    }
  }
  FreeHandleAtOnce(handle);
  return LIBSSH2_ERROR_SOCKET_DISCONNECT;
}

// Costs the whole session, not just this handle: the socket is shut down so that the library stops
// waiting for the server's answer. The loop ends at the first result other than EAGAIN, or after
// kTriesWithoutWaiting calls.
void SshSession::FreeHandleAtOnce(LIBSSH2_SFTP_HANDLE* handle) {
  broken_ = true;
  net::ShutDownSocket(socket_);
  for (int i = 0; i < kTriesWithoutWaiting && libssh2_sftp_close_handle(handle) == LIBSSH2_ERROR_EAGAIN; ++i) {
  }
}

// Says goodbye only on a session that still works, and drops it in any case.
void SshSession::Close(SteadyTime end) {
  if (!broken_ && session_ != nullptr) {
    try {
      if (sftp_ != nullptr) Await([&] { return libssh2_sftp_shutdown(sftp_); }, end);
      // Cleared so that Drop does not shut SFTP down a second time. If the wait throws, the
      // pointer is still set and Drop finishes the work.
      sftp_ = nullptr;
      Await([&] { return libssh2_session_disconnect(session_, "bye"); }, end);
    } catch (const InternetFailure&) {
      // The goodbye is a courtesy: the session goes all the same.
    }
  }
  Drop();
}

// May be called again, as the destructor does after Close: each member is cleared once it is
// released, so the second run finds nothing to do.
void SshSession::Drop() {
  if (socket_ != net::kNoSocket) net::ShutDownSocket(socket_);
  // With the socket shut down, every call fails at once instead of waiting.
  if (sftp_ != nullptr) {
    for (int i = 0; i < kTriesWithoutWaiting && libssh2_sftp_shutdown(sftp_) == LIBSSH2_ERROR_EAGAIN; ++i) {
    }
    sftp_ = nullptr;
  }
  // The session is freed after the SFTP part that lives on it.
  if (session_ != nullptr) {
    for (int i = 0; i < kTriesWithoutWaiting && libssh2_session_free(session_) == LIBSSH2_ERROR_EAGAIN; ++i) {
    }
    session_ = nullptr;
  }
  // Closed last: until the session is freed the library still uses this socket, and a closed
  // number could by then belong to another connection.
  if (socket_ != net::kNoSocket) net::CloseSocket(socket_);
  socket_ = net::kNoSocket;
  broken_ = true;
}

}  // namespace ftp_client::sftp
