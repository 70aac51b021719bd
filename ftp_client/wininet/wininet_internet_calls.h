#pragma once
// The Internet-calls layer over the platform's own Internet client library (wininet.dll,
// single-byte calls), for the Windows build. Error codes pass through unchanged. Our own
// promises are kept above the library: names and logins with CR, LF or NUL are refused
// before any call (87); every call's timeouts are set to what is left before the job's
// deadline; a transferred file counts only when the server's final reply is positive.
#include <cstdint>
#include <optional>
#include <set>
#include <string>

#include "ftp_client/layer/internet_calls.h"
#include "ftp_client/parse/ftp_reply.h"

namespace ftp_client::wininet {

class WinInetInternetCalls : public layer::InternetCalls {
 public:
  explicit WinInetInternetCalls(const layer::InternetTimeouts& timeouts = layer::kDefaultInternetTimeouts)
      : timeouts_(timeouts) {}

  void SetDeadline(std::optional<layer::SteadyTime> deadline) override { deadline_ = deadline; }
  // The library's calls cannot be interrupted: a raised flag stops the next one.
  void SetInterrupt(const std::atomic<bool>* flag) override { interrupt_ = flag; }
  // The library offers no FTPS: a connection that requires TLS fails before it is made.
  void SetTls(const layer::TlsSettings& settings) override { tls_ = settings; }
  // The library is not given the job's proxy: it would take its own settings for it, or
  // connect around it.
  void SetProxy(const std::optional<layer::ProxySettings>& proxy) override { proxied_ = proxy.has_value(); }
  void SetSsh(const layer::SshSettings& /*settings*/) override {}
  std::string SecurityText(layer::NetHandle) override { return {}; }
  bool RemoteFileSize(layer::NetHandle connection, const std::string& name, std::uint64_t& size) override;
  bool CheckNetwork() override;
  layer::NetHandle OpenRoot(const std::string& agent) override;
  layer::NetHandle Connect(layer::NetHandle root, const std::string& server, std::uint16_t port,
                           const std::string& user, const std::string& password, std::uint32_t flags) override;
  bool CloseHandle(layer::NetHandle handle) override;
  std::uint32_t LastErrorCode() override { return lastError_; }
  std::string LastResponseText() override;
  // Read from the reply's text: the library gives no more.
  int LastReplyCode() override { return parse::ReplyCodeOf(LastResponseText()); }
  std::string ErrorMessageText(std::uint32_t code) override;
  layer::NetHandle OpenFile(layer::NetHandle connection, const std::string& name, std::uint32_t access,
                            std::uint32_t flags) override;
  bool WriteFile(layer::NetHandle file, const char* data, std::uint32_t size, std::uint32_t& written) override;
  bool ReadFile(layer::NetHandle file, char* buffer, std::uint32_t size, std::uint32_t& read) override;
  // The library cannot resume a transfer: the caller starts again from the first byte.
  layer::NetHandle OpenFileAt(layer::NetHandle connection, const std::string& name, std::uint64_t offset,
                              std::uint32_t flags) override;
  // The library has no way to reset a connection: its close is all there is.
  bool AbortTransfer(layer::NetHandle file) override;
  bool PutFile(layer::NetHandle connection, const std::string& localFile, const std::string& remoteFile,
               std::uint32_t flags) override;
  bool GetFile(layer::NetHandle connection, const std::string& remoteFile, const std::string& localFile,
               bool failIfExists, std::uint32_t attributes, std::uint32_t flags) override;
  bool RenameFile(layer::NetHandle connection, const std::string& existing, const std::string& newName) override;
  bool CreateFolder(layer::NetHandle connection, const std::string& directory) override;
  bool RemoveFolder(layer::NetHandle connection, const std::string& directory) override;
  bool DeleteRemoteFile(layer::NetHandle connection, const std::string& file) override;
  bool GetCurrentFolder(layer::NetHandle connection, std::string& directory) override;
  bool SetCurrentFolder(layer::NetHandle connection, const std::string& directory) override;
  layer::NetHandle FindFirstEntry(layer::NetHandle connection, const std::string& pattern, layer::FindData& entry,
                                  std::uint32_t flags) override;
  bool FindNextEntry(layer::NetHandle find, layer::FindData& entry) override;

 private:
  // Runs one library call: refuses unsafe texts and a passed deadline first, sets the
  // handle's timeouts to what is left, and takes the thread's error code right after a
  // failure. `call` returns whether it succeeded.
  template <class Call>
  bool Guarded(layer::NetHandle handle, std::initializer_list<const std::string*> texts, Call&& call);

  layer::InternetTimeouts timeouts_;
  std::optional<layer::SteadyTime> deadline_;
  const std::atomic<bool>* interrupt_ = nullptr;
  layer::TlsSettings tls_;
  bool proxied_ = false;
  std::uint32_t lastError_ = 0;
  std::set<layer::NetHandle> files_;  // their close is checked against the server's final reply
};

}  // namespace ftp_client::wininet
