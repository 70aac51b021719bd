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

using namespace layer;
using namespace parse;

class SftpInternetCalls : public InternetCalls {
 public:
  explicit SftpInternetCalls(const InternetTimeouts& timeouts = kDefaultInternetTimeouts);
  ~SftpInternetCalls() override;

  void SetDeadline(std::optional<SteadyTime> deadline) override { waits_.deadline = deadline; }
  void SetInterrupt(const std::atomic<bool>* flag) override { waits_.interrupt = flag; }
  void SetTls(const TlsSettings& settings) override { tls_ = settings; }
  void SetSsh(const SshSettings& settings) override { ssh_ = settings; }
  std::string SecurityText(NetHandle connection) override;
  bool CheckNetwork() override;
  NetHandle OpenRoot(const std::string& agent) override;
  NetHandle Connect(NetHandle root, const std::string& server, std::uint16_t port, const std::string& user,
                    const std::string& password, std::uint32_t flags) override;
  bool CloseHandle(NetHandle handle) override;
  std::uint32_t LastErrorCode() override { return lastError_; }
  std::string LastResponseText() override { return lastResponse_; }
  std::string ErrorMessageText(std::uint32_t code) override;
  NetHandle OpenFile(NetHandle connection, const std::string& name, std::uint32_t access,
                     std::uint32_t flags) override;
  bool WriteFile(NetHandle file, const char* data, std::uint32_t size, std::uint32_t& written) override;
  bool ReadFile(NetHandle file, char* buffer, std::uint32_t size, std::uint32_t& read) override;
  NetHandle OpenFileAt(NetHandle connection, const std::string& name, std::uint64_t offset,
                       std::uint32_t flags) override;
  bool AbortTransfer(NetHandle file) override;
  bool PutFile(NetHandle connection, const std::string& localFile, const std::string& remoteFile,
               std::uint32_t flags) override;
  bool GetFile(NetHandle connection, const std::string& remoteFile, const std::string& localFile, bool failIfExists,
               std::uint32_t attributes, std::uint32_t flags) override;
  bool RemoteFileSize(NetHandle connection, const std::string& name, std::uint64_t& size) override;
  bool RenameFile(NetHandle connection, const std::string& existing, const std::string& newName) override;
  bool CreateFolder(NetHandle connection, const std::string& directory) override;
  bool RemoveFolder(NetHandle connection, const std::string& directory) override;
  bool DeleteRemoteFile(NetHandle connection, const std::string& file) override;
  bool GetCurrentFolder(NetHandle connection, std::string& directory) override;
  bool SetCurrentFolder(NetHandle connection, const std::string& directory) override;
  NetHandle FindFirstEntry(NetHandle connection, const std::string& pattern, FindData& entry,
                           std::uint32_t flags) override;
  bool FindNextEntry(NetHandle find, FindData& entry) override;

 private:
  struct Root {};
  struct Connection {
    std::unique_ptr<SshSession> ssh;
    std::string folder;  // the current folder; empty: the login's, unknown
  };
  struct RemoteFile {
    NetHandle connection = NetHandle::Null;
    LIBSSH2_SFTP_HANDLE* handle = nullptr;
  };
  struct Find {
    NetHandle connection = NetHandle::Null;
    std::optional<FindData> single;        // the one entry of a name without wildcards
    LIBSSH2_SFTP_HANDLE* folder = nullptr;  // the folder being read, if any
    std::unique_ptr<NamePattern> pattern;
  };
  using Handles = HandleTable<Root, Connection, RemoteFile, Find>;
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

  template <class Body>
  bool Call(Body&& body);
  template <class Body>
  NetHandle CallForHandle(Body&& body);

  // The connection's path of a name, after the checks every name gets.
  std::string PathOf(const Connection& connection, const std::string& name) const;
  SteadyTime ReplyEnd() const { return waits_.End(waits_.timeouts.reply); }
  SteadyTime DataEnd() const { return waits_.End(waits_.timeouts.data); }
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
  void CloseSftpHandle(Connection& connection, LIBSSH2_SFTP_HANDLE* handle, SteadyTime end, bool checked);
  void CloseObject(NetHandle handle);
  void StartListing(Connection& connection, const std::string& pattern, Find& find);
  // The next entry of a listing that matches its pattern; throws code 18 at the end.
  void NextListed(Find& find, FindData& entry);
  // Reads the private key and known_hosts files named by the settings.
  // Throws InternetFailure, with what was wrong in lastDetail_.
  SshCredentials CredentialsFor(const std::string& user, const std::string& password);

  InternetWaits waits_;
  TlsSettings tls_;
  SshSettings ssh_;
  Handles handles_;
  std::uint32_t lastError_ = 0;
  std::string lastResponse_;
  std::string lastDetail_;  // what the last failure showed, for its message
  std::uint32_t lastDetailCode_ = 0;
};

template <class Body>
bool SftpInternetCalls::Call(Body&& body) {
  try {
    body();
    return true;
  } catch (const InternetFailure& failure) {
    lastError_ = failure.Code();
    if (failure.Code() == kErrorExtendedError) lastResponse_ = failure.what();
  } catch (const std::exception&) {
    lastError_ = kErrorInternalError;
  }
  return false;
}

template <class Body>
NetHandle SftpInternetCalls::CallForHandle(Body&& body) {
  NetHandle handle = NetHandle::Null;
  Call([&] { handle = body(); });
  return handle;
}

template <class Request>
void SftpInternetCalls::Expect(Connection& connection, Request&& request, const char* what) {
  const long result = connection.ssh->Await(request, ReplyEnd());
  if (result < 0) connection.ssh->Fail(result, what);
}

}  // namespace ftp_client::sftp
