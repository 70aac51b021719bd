#include "support/failing_internet_calls.h"

#include <stdexcept>
#include <vector>

#include "ftp_client/layer/internet_error_codes.h"

using namespace ftp_client;
using namespace ftp_client::layer;
using namespace ftp_client::parse;

namespace test_support {

// Counts first and compares after, so calls are numbered from 1 and a failingCall_ of 0 never
// matches. With 3, the first two calls pass, the third fails and the fourth passes again.
bool FailingInternetCalls::Injected(const std::string& name) {
  if (++calls_ != failingCall_) return false;
  failed_ = name;
  // failed_ is already set here, so the test can still name the call after catching the exception.
  // No error code is injected in this mode.
  if (mode_ == Mode::Throw) throw std::runtime_error("injected failure of " + name);
  injectedError_ = kErrorConnectionAborted;
  return true;
}

// The template can be defined in this source file because its callers are all here.
template <class Result, class Call>
Result FailingInternetCalls::Forward(const std::string& name, Result failure, Call&& call) {
  // inner_ is never asked on an injected failure, so output parameters such as a size or a byte
  // count keep the caller's values.
  if (Injected(name)) return failure;
  // Drops an earlier injected code before a real call, so that LastErrorCode reports inner_'s own
  // error again.
  injectedError_ = 0;
  return call();
}

// Null means the open failed and must not enter the account, or OpenHandles would show a leak that
// isn't there.
NetHandle FailingInternetCalls::Opened(NetHandle handle, NetHandle parent, const char* kind) {
  if (handle != NetHandle::Null) open_[handle] = {parent, kind};
  return handle;
}

void FailingInternetCalls::Closed(NetHandle handle) {
  // The children are collected first because the recursive calls erase from open_, which must not
  // happen while it is being walked. Closing a root with a connection and a file under it removes
  // all three entries. A handle not in the map is simply ignored.
  std::vector<NetHandle> children;
  for (const auto& [child, open] : open_) {
    if (open.parent == handle) children.push_back(child);
  }
  for (const NetHandle child : children) Closed(child);
  open_.erase(handle);
}

void FailingInternetCalls::SetDeadline(std::optional<SteadyTime> deadline) {
  // A setting has no result that could report a failure, so in Fail mode it still reaches inner_
  // and only the error code is set. In Throw mode inner_ is not reached.
  Injected("SetDeadline");
  inner_->SetDeadline(deadline);
}

// Not counted, so setting the interrupt flag never moves the number of a later call.
void FailingInternetCalls::SetInterrupt(const std::atomic<bool>* flag) { inner_->SetInterrupt(flag); }

void FailingInternetCalls::SetTls(const TlsSettings& settings) {
  Injected("SetTls");
  inner_->SetTls(settings);
}

void FailingInternetCalls::SetSsh(const SshSettings& settings) {
  Injected("SetSsh");
  inner_->SetSsh(settings);
}

void FailingInternetCalls::SetProxy(const std::optional<ProxySettings>& proxy) {
  Injected("SetProxy");
  inner_->SetProxy(proxy);
}

std::string FailingInternetCalls::SecurityText(NetHandle connection) {
  Injected("SecurityText");
  return inner_->SecurityText(connection);
}

bool FailingInternetCalls::RemoteFileSize(NetHandle connection, const std::string& name, std::uint64_t& size) {
  return Forward("RemoteFileSize", false, [&] { return inner_->RemoteFileSize(connection, name, size); });
}

bool FailingInternetCalls::CheckNetwork() {
  return Forward("CheckNetwork", false, [&] { return inner_->CheckNetwork(); });
}

NetHandle FailingInternetCalls::OpenRoot(const std::string& agent) {
  // Opened runs inside the lambda, so a handle is recorded only when inner_ was really asked for
  // it.
  return Forward("OpenRoot", NetHandle::Null, [&] { return Opened(inner_->OpenRoot(agent), NetHandle::Null, "root"); });
}

NetHandle FailingInternetCalls::Connect(NetHandle root, const std::string& server, std::uint16_t port,
                                        const std::string& user, const std::string& password, std::uint32_t flags) {
  return Forward("Connect", NetHandle::Null, [&] {
    // The root is kept as parent, so closing the root also takes the connection out of the
    // account.
    return Opened(inner_->Connect(root, server, port, user, password, flags), root, "connection");
  });
}

bool FailingInternetCalls::CloseHandle(NetHandle handle) {
  const auto found = open_.find(handle);
  // The kind must be read before the close, since Closed erases the entry. It becomes part of the
  // call's name, for example "CloseHandle find".
  const std::string kind = found == open_.end() ? "unknown" : found->second.kind;
  // A close always releases the handle, whatever it reports (a layer's close cannot be undone).
  struct Release {
    FailingInternetCalls* self;
    NetHandle handle;
    // A destructor does this so that the handle leaves the account even when Injected throws
    // below.
    ~Release() { self->Closed(handle); }
  } release{this, handle};
  // inner_ closes first and the failure is injected afterwards, so an injected failure changes the
  // report but leaves nothing open in inner_.
  bool closed = inner_->CloseHandle(handle);
  if (Injected("CloseHandle " + kind)) closed = false;
  return closed;
}

std::uint32_t FailingInternetCalls::LastErrorCode() {
  Injected("LastErrorCode");
  // An injected code stays in force through describing calls and closes until the next Forward
  // that passes. If this very call is the one to fail, Injected has just set the code, and that is
  // what comes back.
  return injectedError_ != 0 ? injectedError_ : inner_->LastErrorCode();
}

std::string FailingInternetCalls::LastResponseText() {
  // In Fail mode the text still comes from inner_, so it may not match the injected code.
  Injected("LastResponseText");
  return inner_->LastResponseText();
}

int FailingInternetCalls::LastReplyCode() {
  Injected("LastReplyCode");
  return inner_->LastReplyCode();
}

std::string FailingInternetCalls::ErrorMessageText(std::uint32_t code) {
  Injected("ErrorMessageText");
  return inner_->ErrorMessageText(code);
}

NetHandle FailingInternetCalls::OpenFile(NetHandle connection, const std::string& name, std::uint32_t access,
                                         std::uint32_t flags) {
  return Forward("OpenFile", NetHandle::Null, [&] {
    // The kind "file" matters: "CloseHandle file" is not among the ignored names in
    // kOutcomeIgnored, so a failed close of a file must fail the whole operation.
    return Opened(inner_->OpenFile(connection, name, access, flags), connection, "file");
  });
}

bool FailingInternetCalls::WriteFile(NetHandle file, const char* data, std::uint32_t size, std::uint32_t& written) {
  return Forward("WriteFile", false, [&] { return inner_->WriteFile(file, data, size, written); });
}

bool FailingInternetCalls::ReadFile(NetHandle file, char* buffer, std::uint32_t size, std::uint32_t& read) {
  return Forward("ReadFile", false, [&] { return inner_->ReadFile(file, buffer, size, read); });
}

NetHandle FailingInternetCalls::OpenFileAt(NetHandle connection, const std::string& name, std::uint64_t offset,
                                           std::uint32_t flags) {
  return Forward("OpenFileAt", NetHandle::Null, [&] {
    return Opened(inner_->OpenFileAt(connection, name, offset, flags), connection, "file");
  });
}

bool FailingInternetCalls::AbortTransfer(NetHandle file) {
  // Like a close: the handle is released whatever the call reports.
  const bool aborted = Forward("AbortTransfer", false, [&] { return inner_->AbortTransfer(file); });
  // On an injected failure inner_ was not asked, yet the file leaves the account all the same.
  Closed(file);
  return aborted;
}

bool FailingInternetCalls::PutFile(NetHandle connection, const std::string& localFile, const std::string& remoteFile,
                                   std::uint32_t flags) {
  // A whole-file transfer is a single call here, so it offers one point of failure whatever the
  // file's size.
  return Forward("PutFile", false, [&] { return inner_->PutFile(connection, localFile, remoteFile, flags); });
}

bool FailingInternetCalls::GetFile(NetHandle connection, const std::string& remoteFile, const std::string& localFile,
                                   bool failIfExists, std::uint32_t attributes, std::uint32_t flags) {
  return Forward("GetFile", false, [&] {
    return inner_->GetFile(connection, remoteFile, localFile, failIfExists, attributes, flags);
  });
}

bool FailingInternetCalls::RenameFile(NetHandle connection, const std::string& existing, const std::string& newName) {
  return Forward("RenameFile", false, [&] { return inner_->RenameFile(connection, existing, newName); });
}

bool FailingInternetCalls::CreateFolder(NetHandle connection, const std::string& directory) {
  return Forward("CreateFolder", false, [&] { return inner_->CreateFolder(connection, directory); });
}

bool FailingInternetCalls::RemoveFolder(NetHandle connection, const std::string& directory) {
  return Forward("RemoveFolder", false, [&] { return inner_->RemoveFolder(connection, directory); });
}

bool FailingInternetCalls::DeleteRemoteFile(NetHandle connection, const std::string& file) {
  return Forward("DeleteRemoteFile", false, [&] { return inner_->DeleteRemoteFile(connection, file); });
}

bool FailingInternetCalls::GetCurrentFolder(NetHandle connection, std::string& directory) {
  return Forward("GetCurrentFolder", false, [&] { return inner_->GetCurrentFolder(connection, directory); });
}

bool FailingInternetCalls::SetCurrentFolder(NetHandle connection, const std::string& directory) {
  return Forward("SetCurrentFolder", false, [&] { return inner_->SetCurrentFolder(connection, directory); });
}

NetHandle FailingInternetCalls::FindFirstEntry(NetHandle connection, const std::string& pattern, FindData& entry,
                                              std::uint32_t flags) {
  return Forward("FindFirstEntry", NetHandle::Null, [&] {
    // Recorded under the connection, so closing the connection also ends a listing still open.
    return Opened(inner_->FindFirstEntry(connection, pattern, entry, flags), connection, "find");
  });
}

bool FailingInternetCalls::FindNextEntry(NetHandle find, FindData& entry) {
  // false can also mean the end of the listing. The caller tells the two apart by LastErrorCode,
  // which gives the connection-aborted code after an injected failure.
  return Forward("FindNextEntry", false, [&] { return inner_->FindNextEntry(find, entry); });
}

}  // namespace test_support
