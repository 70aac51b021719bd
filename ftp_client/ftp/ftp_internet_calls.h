#pragma once
// The Internet-calls layer over plain sockets (ftp_client/net): a short table of open
// handles (root, connection, remote file, find), each failure turned into an error code by
// the layer's call record. A transfer that fails frees its connection at once; a listing is
// parsed as it streams in.
//   ftp_internet_calls.cpp      handles, the connection, single requests
//   ftp_remote_files.cpp        remote files opened, read, written and closed
//   ftp_whole_files.cpp         one-call transfers
//   ftp_listings.cpp            listings

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "ftp_client/layer/call_record.h"
#include "ftp_client/layer/handle_table.h"
#include "ftp_client/layer/internet_calls.h"
#include "ftp_client/layer/internet_error_codes.h"
#include "ftp_client/layer/internet_failure.h"
#include "ftp_client/parse/line_splitter.h"
#include "ftp_client/parse/list_parser.h"
#include "ftp_client/parse/name_pattern.h"
#include "ftp_client/ftp/channel.h"
#include "ftp_client/ftp/ftp_control_session.h"
#include "ftp_client/layer/internet_waits.h"
#include "ftp_client/net/route.h"
#include "ftp_client/tls/tls_client.h"

namespace ftp_client::ftp {

class FtpInternetCalls : public layer::InternetCalls {
 public:
  explicit FtpInternetCalls(const layer::InternetTimeouts& timeouts = layer::kDefaultInternetTimeouts);
  ~FtpInternetCalls() override;

  void SetDeadline(std::optional<layer::SteadyTime> deadline) override { waits_.deadline = deadline; }
  void SetInterrupt(const std::atomic<bool>* flag) override { waits_.interrupt = flag; }
  void SetTls(const layer::TlsSettings& settings) override { tls_ = settings; }
  void SetSsh(const layer::SshSettings& /*settings*/) override {}
  void SetProxy(const std::optional<layer::ProxySettings>& proxy) override { route_ = net::Route(proxy); }
  std::string SecurityText(layer::NetHandle connection) override;
  bool RemoteFileSize(layer::NetHandle connection, const std::string& name, std::uint64_t& size) override;
  bool CheckNetwork() override;
  layer::NetHandle OpenRoot(const std::string& agent) override;
  layer::NetHandle Connect(layer::NetHandle root, const std::string& server, std::uint16_t port,
                           const std::string& user, const std::string& password,
                           std::uint32_t flags) override;
  bool CloseHandle(layer::NetHandle handle) override;
  std::uint32_t LastErrorCode() override { return record_.Code(); }
  std::string LastResponseText() override { return record_.Reply(); }
  int LastReplyCode() override { return record_.ReplyCode(); }
  std::string ErrorMessageText(std::uint32_t code) override { return record_.MessageText(code); }
  layer::NetHandle OpenFile(layer::NetHandle connection, const std::string& name, std::uint32_t access,
                            std::uint32_t flags) override;
  bool WriteFile(layer::NetHandle file, const char* data, std::uint32_t size,
                 std::uint32_t& written) override;
  bool ReadFile(layer::NetHandle file, char* buffer, std::uint32_t size, std::uint32_t& read) override;
  layer::NetHandle OpenFileAt(layer::NetHandle connection, const std::string& name, std::uint64_t offset,
                              std::uint32_t flags) override;
  bool AbortTransfer(layer::NetHandle file) override;
  bool PutFile(layer::NetHandle connection, const std::string& localFile,
               const std::string& remoteFile, std::uint32_t flags) override;
  bool GetFile(layer::NetHandle connection, const std::string& remoteFile,
               const std::string& localFile, bool failIfExists, std::uint32_t attributes,
               std::uint32_t flags) override;
  bool RenameFile(layer::NetHandle connection, const std::string& existing,
                  const std::string& newName) override;
  bool CreateFolder(layer::NetHandle connection, const std::string& directory) override;
  bool RemoveFolder(layer::NetHandle connection, const std::string& directory) override;
  bool DeleteRemoteFile(layer::NetHandle connection, const std::string& file) override;
  bool GetCurrentFolder(layer::NetHandle connection, std::string& directory) override;
  bool SetCurrentFolder(layer::NetHandle connection, const std::string& directory) override;
  layer::NetHandle FindFirstEntry(layer::NetHandle connection, const std::string& pattern,
                                  layer::FindData& entry, std::uint32_t flags) override;
  bool FindNextEntry(layer::NetHandle find, layer::FindData& entry) override;

 private:
  struct Root {};
  struct Connection {
    std::shared_ptr<tls::TlsClient> tls;  // outlives the session that uses it
    std::unique_ptr<FtpControlSession> session;
    bool passive = false;
    layer::NetHandle transfer = layer::NetHandle::Null;  // the remote file or listing under way, if any
    std::optional<std::string> features;                 // the FEAT reply, asked once
  };
  struct RemoteFile {
    layer::NetHandle connection = layer::NetHandle::Null;
    std::unique_ptr<Channel> data;
    bool writing = false;
    bool endOfData = false;
    bool over = false;  // ended abnormally: the connection is free again
    // Received but not yet read: small reads must not cost a system call each.
    std::vector<char> buffer;
    std::size_t begin = 0;
    std::size_t end = 0;
  };
  struct Find {
    layer::NetHandle connection = layer::NetHandle::Null;
    std::optional<layer::FindData> single;  // the one entry of an MLST answer
    bool streaming = false;                 // entries still come over a data connection
    bool machine = false;                   // MLSD lines, not LIST
    std::unique_ptr<Channel> data;
    bool endOfData = false;
    parse::LineSplitter lines{layer::kMaxListingLineBytes};
    std::size_t receiveSize = 0;  // bytes asked of the next receive
    std::unique_ptr<parse::NamePattern> pattern;
    parse::ListParser parser{0};
  };
  using Handles = layer::HandleTable<Root, Connection, RemoteFile, Find>;
  using Object = Handles::Object;

  // Received data is taken in blocks of this size.
  static constexpr std::size_t kCopyBlock = 64 * 1024;
  // A listing is received in blocks that double, up to kCopyBlock, while they come back
  // full: few calls for a long listing, little memory for a short one.
  static constexpr std::size_t kFirstListingBlock = 16 * 1024;
  // Whole-file transfers move big blocks: fewer system calls, same memory whatever the size.
  static constexpr std::size_t kWholeFileBlock = 256 * 1024;

  // A name or argument that holds CR, LF or NUL would let a parameter add FTP commands.
  static void RequireSafe(const std::string& text);
  static bool IsAscii(std::uint32_t flags) { return (flags & 3u) == layer::kTransferTypeAscii; }

  // A connection that is free for a command (no transfer under way on it).
  Connection& FreeConnection(layer::NetHandle handle);
  // Sends one command that must succeed with a completion reply (or intermediate, if allowed).
  parse::FtpReply Expect(Connection& connection, const std::string& command, bool intermediateOk = false);
  // The TLS client for the settings in force, made once: the trust file is read once.
  std::shared_ptr<tls::TlsClient> TlsClientInForce();
  // Runs the data part of a transfer; when it fails, ends the transfer there and then and
  // says why (the server's own refusal when it gives one soon).
  template <class Body>
  void GuardTransfer(Connection& connection, Channel& data, Body&& body);
  // Ends a transfer whose data went through: the server's final reply must be positive.
  void FinishTransfer(Connection& connection, Channel& data);
  // Closes a handle with its children, each object's work ended (EndObject).
  void CloseObject(layer::NetHandle handle);
  void EndObject(Object& object);
  // Ends a remote file's transfer abnormally (its connection reset when `reset`).
  void CloseRemoteFile(Object& object, RemoteFile& file, bool reset = false);
  // Opens a remote file on a new data connection: RETR, or STOR after REST `offset` when it is
  // not 0 (APPE instead when the server refuses REST, or takes it and then refuses STOR).
  layer::NetHandle OpenRemoteFile(layer::NetHandle connection, const std::string& name, bool writing,
                                  std::uint32_t flags, std::uint64_t offset);
  bool Offers(Connection& connection, const std::string& feature);
  void StartListing(Connection& connection, const std::string& pattern, Find& find);
  // The next entry of a listing that matches its pattern; throws code 18 at the end.
  void NextListed(Find& find, layer::FindData& entry);
  bool TakeListed(Find& find, std::string_view line, layer::FindData& entry) const;
  void EndListing(Find& find);

  layer::InternetWaits waits_;
  net::Route route_;
  layer::TlsSettings tls_;
  std::shared_ptr<tls::TlsClient> tlsClient_;
  layer::TlsSettings tlsClientSettings_;  // what tlsClient_ was made for
  Handles handles_;
  layer::CallRecord record_;
};

// Runs the data part of a transfer; when it fails, ends the transfer there and then.
template <class Body>
void FtpInternetCalls::GuardTransfer(Connection& connection, Channel& data, Body&& body) {
  try {
    body();
  } catch (...) {
    data.Close();
    // A server that gives up mid-transfer usually says why on the control connection.
    const parse::FtpReply reply = connection.session->ReplyAfterBrokenTransfer();
    if (reply.Negative()) throw layer::InternetFailure(layer::kErrorExtendedError, "server refused the data");
    throw;
  }
}

}  // namespace ftp_client::ftp
