#pragma once
// The Internet-calls layer over SFTP (libssh2): the same handles, codes and texts as the FTP
// backends, so that cFTP and the job work unchanged. SFTP keeps no current folder: the
// backend keeps one per connection, checked with stat when it changes.
//   sftp_internet_calls.cpp    handles, the connection, single requests, folders
//   sftp_remote_files.cpp      remote files opened, read, written and closed; one-call transfers
//   sftp_listings.cpp          listings
#include <libssh2_sftp.h>

#include <memory>
#include <optional>
#include <string>

#include "ftp_client/layer/call_record.h"
#include "ftp_client/layer/handle_table.h"
#include "ftp_client/layer/internet_calls.h"
#include "ftp_client/layer/internet_error_codes.h"
#include "ftp_client/layer/internet_failure.h"
#include "ftp_client/layer/internet_waits.h"
#include "ftp_client/parse/name_pattern.h"
#include "ftp_client/sftp/ssh_session.h"

namespace ftp_client::layer {
class LocalSource;
class LocalTarget;
}  // namespace ftp_client::layer

namespace ftp_client::sftp {

class SftpInternetCalls : public layer::InternetCalls {
 public:
  explicit SftpInternetCalls(const layer::InternetTimeouts& timeouts = layer::kDefaultInternetTimeouts);
  ~SftpInternetCalls() override;

  void SetDeadline(std::optional<layer::SteadyTime> deadline) override { waits_.deadline = deadline; }
  void SetInterrupt(const std::atomic<bool>* flag) override { waits_.interrupt = flag; }
  void SetTls(const layer::TlsSettings& settings) override { tls_ = settings; }
  void SetSsh(const layer::SshSettings& settings) override { ssh_ = settings; }
  void SetProxy(const std::optional<layer::ProxySettings>& proxy) override { route_ = net::Route(proxy); }
  std::string SecurityText(layer::NetHandle connection) override;
  bool CheckNetwork() override;
  layer::NetHandle OpenRoot(const std::string& agent) override;
  layer::NetHandle Connect(layer::NetHandle root, const std::string& server, std::uint16_t port,
                           const std::string& user, const std::string& password, std::uint32_t flags) override;
  bool CloseHandle(layer::NetHandle handle) override;
  std::uint32_t LastErrorCode() override { return record_.Code(); }
  std::string LastResponseText() override { return record_.Reply(); }
  int LastReplyCode() override { return record_.ReplyCode(); }
  std::string ErrorMessageText(std::uint32_t code) override { return record_.MessageText(code); }
  layer::NetHandle OpenFile(layer::NetHandle connection, const std::string& name, std::uint32_t access,
                            std::uint32_t flags) override;
  bool WriteFile(layer::NetHandle file, const char* data, std::uint32_t size, std::uint32_t& written) override;
  bool ReadFile(layer::NetHandle file, char* buffer, std::uint32_t size, std::uint32_t& read) override;
  layer::NetHandle OpenFileAt(layer::NetHandle connection, const std::string& name, std::uint64_t offset,
                              std::uint32_t flags) override;
  bool AbortTransfer(layer::NetHandle file) override;
  bool PutFile(layer::NetHandle connection, const std::string& localFile, const std::string& remoteFile,
               std::uint32_t flags) override;
  bool GetFile(layer::NetHandle connection, const std::string& remoteFile, const std::string& localFile,
               bool failIfExists, std::uint32_t attributes, std::uint32_t flags) override;
  bool RemoteFileSize(layer::NetHandle connection, const std::string& name, std::uint64_t& size) override;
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
  struct Root {};
  struct Connection {
    std::unique_ptr<SshSession> ssh;
    std::string folder;  // the current folder; empty: the login's, unknown
  };
  struct RemoteFile {
    layer::NetHandle connection = layer::NetHandle::Null;
    LIBSSH2_SFTP_HANDLE* handle = nullptr;
  };
  struct Find {
    layer::NetHandle connection = layer::NetHandle::Null;
    std::optional<layer::FindData> single;  // the one entry of a name without wildcards
    LIBSSH2_SFTP_HANDLE* folder = nullptr;  // the folder being read, if any
    std::unique_ptr<parse::NamePattern> pattern;
  };
  using Handles = layer::HandleTable<Root, Connection, RemoteFile, Find>;
  using Object = Handles::Object;

  // A one-call get reads blocks this big, one local write each: the library asks for four
  // times as much ahead (1 MiB in flight), and may hold that much as it arrives.
  static constexpr std::size_t kGetBlock = 256 * 1024;
  // The library makes a write request of every 30,000 bytes it is given (the rest, a smaller one).
  static constexpr std::size_t kLibraryWriteSize = 30000;
  // What a one-call put keeps in flight, and what it reads and hands over at a time: whole
  // requests, so that none is smaller than it need be.
  static constexpr std::size_t kPutInFlight = 1024 * 1024;
  static constexpr std::size_t kPutStep = 2 * kLibraryWriteSize;
  static constexpr long kNewFileMode = LIBSSH2_SFTP_S_IRUSR | LIBSSH2_SFTP_S_IWUSR | LIBSSH2_SFTP_S_IRGRP |
                                       LIBSSH2_SFTP_S_IROTH;
  static constexpr long kNewFolderMode = kNewFileMode | LIBSSH2_SFTP_S_IXUSR | LIBSSH2_SFTP_S_IXGRP |
                                         LIBSSH2_SFTP_S_IXOTH;

  // The connection's path of a name, after the checks every name gets.
  std::string PathOf(const Connection& connection, const std::string& name) const;
  layer::SteadyTime ReplyEnd() const { return waits_.End(waits_.timeouts.reply); }
  layer::SteadyTime DataEnd() const { return waits_.End(waits_.timeouts.data); }
  // The attributes of a path (stat, following links).
  LIBSSH2_SFTP_ATTRIBUTES Stat(Connection& connection, const std::string& path);
  // One request that must succeed; its failure is thrown.
  template <class Request>
  void Expect(Connection& connection, Request&& request, const char* what);
  LIBSSH2_SFTP_HANDLE* Open(Connection& connection, const std::string& path, unsigned long flags, long mode, int type);
  // What the server acknowledged of `data` (at least one byte), within the data timeout.
  std::size_t WriteSome(Connection& connection, LIBSSH2_SFTP_HANDLE* handle, const char* data, std::size_t size);
  // Writes all of `data`, within the data timeout for each step forward.
  void WriteAll(Connection& connection, LIBSSH2_SFTP_HANDLE* handle, const char* data, std::size_t size);
  std::size_t ReadSome(Connection& connection, LIBSSH2_SFTP_HANDLE* handle, char* buffer, std::size_t size);
  // The one-call transfers' loops: the whole local file sent, the whole remote one received.
  void SendWhole(Connection& connection, LIBSSH2_SFTP_HANDLE* handle, layer::LocalSource& local);
  void ReceiveWhole(Connection& connection, LIBSSH2_SFTP_HANDLE* handle, layer::LocalTarget& local);
  // Closes an SFTP handle; throws the server's refusal when `checked`.
  void CloseSftpHandle(Connection& connection, LIBSSH2_SFTP_HANDLE* handle, layer::SteadyTime end, bool checked);
  // Closes a handle with its children, each object's work ended (EndObject).
  void CloseObject(layer::NetHandle handle);
  void EndObject(Object& object);
  void StartListing(Connection& connection, const std::string& pattern, Find& find);
  // The next entry of a listing that matches its pattern; throws code 18 at the end.
  void NextListed(Find& find, layer::FindData& entry);
  // Reads the private key and known_hosts files named by the settings; throws InternetFailure.
  SshCredentials CredentialsFor(const std::string& user, const std::string& password);

  layer::InternetWaits waits_;
  layer::TlsSettings tls_;
  layer::SshSettings ssh_;
  net::Route route_;
  Handles handles_;
  layer::CallRecord record_;
};

template <class Request>
void SftpInternetCalls::Expect(Connection& connection, Request&& request, const char* what) {
  const long result = connection.ssh->Await(request, ReplyEnd());
  if (result < 0) connection.ssh->Fail(result, what);
}

}  // namespace ftp_client::sftp
