#pragma once
// A layer over another that makes its Nth call fail (a failure result and code 12030), or
// throw, and keeps account of the handles it hands out (closing one closes its children).
#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "ftp_client/layer/internet_calls.h"

namespace test_support {

using namespace ftp_client;
using namespace ftp_client::layer;
using namespace ftp_client::parse;

class FailingInternetCalls : public InternetCalls {
 public:
  // Fail returns the call's failure result where it has one and sets an error code; Throw raises
  // std::runtime_error instead.
  enum class Mode { Fail, Throw };

  // failingCall counts from 1, and 0 lets everything pass. The count starts with the object and is
  // never reset, so each attempt needs a new one.
  FailingInternetCalls(std::shared_ptr<InternetCalls> inner, int failingCall, Mode mode)
      : inner_(std::move(inner)), failingCall_(failingCall), mode_(mode) {}

  // Includes the calls that only describe an error, such as LastErrorCode. A run with a failure
  // can therefore count differently from a clean one.
  int Calls() const { return calls_; }
  // The call that was made to fail ("CloseHandle find", "WriteFile" ...); empty if none.
  const std::string& FailedCall() const { return failed_; }
  // Must be 0 once the operation has ended; a file or listing closed only through its connection
  // counts as closed.
  int OpenHandles() const { return static_cast<int>(open_.size()); }

  void SetDeadline(std::optional<SteadyTime> deadline) override;
  void SetInterrupt(const std::atomic<bool>* flag) override;
  void SetTls(const TlsSettings& settings) override;
  void SetSsh(const SshSettings& settings) override;
  void SetProxy(const std::optional<ProxySettings>& proxy) override;
  std::string SecurityText(NetHandle connection) override;
  bool RemoteFileSize(NetHandle connection, const std::string& name, std::uint64_t& size) override;
  bool CheckNetwork() override;
  NetHandle OpenRoot(const std::string& agent) override;
  NetHandle Connect(NetHandle root, const std::string& server, std::uint16_t port,
                    const std::string& user, const std::string& password, std::uint32_t flags) override;
  bool CloseHandle(NetHandle handle) override;
  std::uint32_t LastErrorCode() override;
  std::string LastResponseText() override;
  int LastReplyCode() override;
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

 private:
  // Counts a call; true when it is the one to fail (after throwing, in Throw mode).
  bool Injected(const std::string& name);
  // Returns the handle unchanged, so it can wrap the inner call in a return statement. Null is
  // passed through unrecorded.
  NetHandle Opened(NetHandle handle, NetHandle parent, const char* kind);
  // Also removes, recursively, everything opened under the handle.
  void Closed(NetHandle handle);
  // Returns failure without running call when this is the one to fail; otherwise returns what call
  // gives.
  template <class Result, class Call>
  Result Forward(const std::string& name, Result failure, Call&& call);

  // Shared, so a test can keep its own pointer to the inner layer and inspect it after the run.
  std::shared_ptr<InternetCalls> inner_;
  int failingCall_;
  Mode mode_;
  int calls_ = 0;
  // Set before a throw, so it is valid in both modes.
  std::string failed_;
  // 0 means that no injected code is in force and the inner layer is asked.
  std::uint32_t injectedError_ = 0;
  // What is remembered of an open handle: parent is Null for a root, and kind completes the name
  // of its CloseHandle call.
  struct Open {
    NetHandle parent;
    std::string kind;
  };
  // Keyed by handle and holding only the open ones, so its size is the number of handles still
  // open.
  std::map<NetHandle, Open> open_;
};

}  // namespace test_support
