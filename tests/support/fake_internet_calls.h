#pragma once
// A recording stand-in for the Internet-calls layer: it keeps remote files in memory,
// remembers every call, and fails any call on demand.
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "ftp_client/layer/internet_calls.h"
#include "ftp_client/layer/internet_error_codes.h"
#include "ftp_client/parse/ftp_reply.h"

namespace test_support {

using namespace ftp_client;
using namespace ftp_client::layer;
using namespace ftp_client::parse;

class FakeInternetCalls : public InternetCalls {
 public:
  // Configuration.
  bool network = true;
  std::map<std::string, std::uint32_t> failing;  // call name -> error code it fails with
  int failWriteNumber = 0;                       // the nth WriteFile fails (1 = first); 0 none
  int failReadNumber = 0;                        // likewise for ReadFile
  // A rename the server refuses (code 12003); none: every rename goes through, over any file
  // of the new name.
  std::function<bool(const std::string& from, const std::string& to)> refuseRename;
  bool renameNeverReplaces = false;              // a rename onto an existing name is refused
  std::string response = "550 refused";          // the server's last reply
  std::map<std::string, std::string> remoteFiles;
  std::vector<FindData> listing;                 // what FindFirst/FindNext deliver
  std::string currentDirectory = "/";
  std::chrono::milliseconds connectDelay{0};     // how long Connect hangs, as a stuck call would

  // What happened.
  std::vector<std::string> calls;  // "Connect 127.0.0.1 21 user <flags>", "WriteFile 256", ...
  std::vector<std::uint32_t> flagsSeen;
  std::optional<SteadyTime> deadline;
  std::vector<std::optional<SteadyTime>> connectDeadlines;  // the deadline each Connect had
  const std::atomic<bool>* interrupt = nullptr;
  TlsSettings tls;
  SshSettings ssh;
  std::optional<ProxySettings> proxy;
  // What SIZE says, when not the file's own; a key "*x" stands for every name ending in x.
  std::map<std::string, std::uint64_t> reportedSizes;
  int failConnectAfter = -1;  // connections after the first n fail (code 12029); -1: none

  void SetDeadline(std::optional<SteadyTime> value) override { deadline = value; }
  void SetInterrupt(const std::atomic<bool>* flag) override { interrupt = flag; }
  void SetTls(const TlsSettings& settings) override { tls = settings; }
  void SetSsh(const SshSettings& settings) override { ssh = settings; }
  void SetProxy(const std::optional<ProxySettings>& settings) override { proxy = settings; }
  std::string SecurityText(NetHandle) override { return tls.required ? "TLSv1.3 (TEST)" : "ssh-ed25519 (TEST)"; }
  bool RemoteFileSize(NetHandle connection, const std::string& name, std::uint64_t& size) override;
  bool CheckNetwork() override;
  NetHandle OpenRoot(const std::string& agent) override;
  NetHandle Connect(NetHandle root, const std::string& server, std::uint16_t port,
                    const std::string& user, const std::string& password,
                    std::uint32_t flags) override;
  bool CloseHandle(NetHandle handle) override;
  std::uint32_t LastErrorCode() override { return lastError_; }
  std::string LastResponseText() override { return response; }
  int LastReplyCode() override { return ReplyCodeOf(response); }
  std::string ErrorMessageText(std::uint32_t code) override { return InternetErrorText(code); }
  NetHandle OpenFile(NetHandle connection, const std::string& name, std::uint32_t access,
                     std::uint32_t flags) override;
  bool WriteFile(NetHandle file, const char* data, std::uint32_t size, std::uint32_t& written) override;
  bool ReadFile(NetHandle file, char* buffer, std::uint32_t size, std::uint32_t& read) override;
  NetHandle OpenFileAt(NetHandle connection, const std::string& name, std::uint64_t offset,
                       std::uint32_t flags) override;
  bool AbortTransfer(NetHandle file) override;
  bool PutFile(NetHandle connection, const std::string& localFile, const std::string& remoteFile,
               std::uint32_t flags) override;
  bool GetFile(NetHandle connection, const std::string& remoteFile, const std::string& localFile,
               bool failIfExists, std::uint32_t attributes, std::uint32_t flags) override;
  bool RenameFile(NetHandle connection, const std::string& existing, const std::string& newName) override;
  bool CreateFolder(NetHandle connection, const std::string& directory) override;
  bool RemoveFolder(NetHandle connection, const std::string& directory) override;
  bool DeleteRemoteFile(NetHandle connection, const std::string& file) override;
  bool GetCurrentFolder(NetHandle connection, std::string& directory) override;
  bool SetCurrentFolder(NetHandle connection, const std::string& directory) override;
  NetHandle FindFirstEntry(NetHandle connection, const std::string& pattern, FindData& entry,
                          std::uint32_t flags) override;
  bool FindNextEntry(NetHandle find, FindData& entry) override;

  // Calls whose record starts with `prefix`.
  int Count(const std::string& prefix) const;

 private:
  bool Fails(const std::string& call);
  NetHandle NewHandle() { return static_cast<NetHandle>(next_++); }

  std::uint32_t lastError_ = 0;
  std::uintptr_t next_ = 1;
  std::string openName_;
  std::size_t readAt_ = 0;
  std::size_t findAt_ = 0;
  int writes_ = 0;
  int reads_ = 0;
  int connects_ = 0;
};

}  // namespace test_support
