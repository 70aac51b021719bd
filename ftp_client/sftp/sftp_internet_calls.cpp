// SftpInternetCalls: handles, the error codes of failures, the connection, the requests that
// are one exchange each, and the current folder.
#include "ftp_client/sftp/sftp_internet_calls.h"

#include "diagnostics/failure_kinds.h"
#include "ftp_client/layer/argument_checks.h"
#include "ftp_client/net/sockets.h"
#include "ftp_client/parse/server_address.h"
#include "ftp_client/sftp/remote_path.h"
#include "ftp_client/sftp/sftp_backend.h"
#include "local_files/local_file.h"

namespace ftp_client::sftp {

namespace {

constexpr std::uint16_t kSshPort = 22;

// The text of a small local file (a key, a list of hosts): a regular file, never waited on,
// at most kMaxTrustFileBytes, and with `ownerOnly` one that nobody else may read or write;
// `code` when it cannot be read so, with what was wrong in `detail`.
std::string ReadSmallFile(const std::string& path, std::uint32_t code, bool ownerOnly, std::string& detail) {
  local_files::LocalFile file;
  try {
    file.OpenForReading(path);
  } catch (const diagnostics::Failure&) {
    throw InternetFailure(code, "file unreadable");
  }
  if (file.Length() > static_cast<std::int64_t>(kMaxTrustFileBytes)) throw InternetFailure(code, "file too long");
  if (ownerOnly && file.OthersMayAccess()) {
    detail = "others than its owner may read or write the key file; chmod 600 it";
    throw InternetFailure(code, "key file open to others");
  }
  std::string text(static_cast<std::size_t>(file.Length()), '\0');
  try {
    text.resize(file.Read(text.data(), text.size()));
  } catch (const diagnostics::Failure&) {
    throw InternetFailure(code, "file unreadable");
  }
  return text;
}

bool IsFolder(const LIBSSH2_SFTP_ATTRIBUTES& attributes) {
  return (attributes.flags & LIBSSH2_SFTP_ATTR_PERMISSIONS) != 0 && LIBSSH2_SFTP_S_ISDIR(attributes.permissions);
}

}  // namespace

std::shared_ptr<InternetCalls> MakeSftpInternetCalls(const InternetTimeouts& timeouts) {
  return std::make_shared<SftpInternetCalls>(timeouts);
}

SftpInternetCalls::SftpInternetCalls(const InternetTimeouts& timeouts) {
  waits_.timeouts = timeouts;
  net::PrepareSockets();
}

SftpInternetCalls::~SftpInternetCalls() = default;

std::string SftpInternetCalls::PathOf(const Connection& connection, const std::string& name) const {
  if (IsUnsafeArgument(name)) throw InternetFailure(kErrorInvalidParameter, "CR, LF or NUL in a name");
  return ResolveRemotePath(connection.folder, name);
}

bool SftpInternetCalls::CheckNetwork() {
  const bool up = net::NetworkAvailable();
  if (!up) lastError_ = kErrorDisconnected;
  return up;
}

NetHandle SftpInternetCalls::OpenRoot(const std::string& /*agent*/) { return handles_.Add(NetHandle::Null, Root{}); }

SshCredentials SftpInternetCalls::CredentialsFor(const std::string& user, const std::string& password) {
  SshCredentials credentials{user, password, {}, {}};
  if (!ssh_.identityFile.empty()) {
    // A key that was asked for and cannot be had never turns the passphrase into a password.
    credentials.privateKey = ReadSmallFile(ssh_.identityFile, kErrorPrivateKeyUnusable, true, lastDetail_);
    if (credentials.privateKey->empty()) {
      lastDetail_ = "the key file is empty";
      throw InternetFailure(kErrorPrivateKeyUnusable, "empty key file");
    }
  }
  if (!ssh_.knownHostsFile.empty()) {
    credentials.knownHosts = ReadSmallFile(ssh_.knownHostsFile, kErrorKnownHostsUnreadable, false, lastDetail_);
  }
  return credentials;
}

NetHandle SftpInternetCalls::Connect(NetHandle root, const std::string& server, std::uint16_t port,
                                     const std::string& user, const std::string& password, std::uint32_t /*flags*/) {
  lastDetail_.clear();
  return CallForHandle([&] {
    handles_.Get<Root>(root);
    if (tls_.required) throw InternetFailure(kErrorTlsUnavailable, "TLS is not SFTP");
    if (IsUnsafeArgument(server) || IsUnsafeArgument(user)) {
      throw InternetFailure(kErrorInvalidParameter, "CR, LF or NUL in an argument");
    }
    // Nothing goes out before we know how to check the server's key.
    if (ssh_.hostKeyFingerprint.empty() && ssh_.knownHostsFile.empty()) {
      throw InternetFailure(kErrorHostKeyUnchecked, "no host key to check");
    }
    const ParsedServerAddress parsed = ParseServerAddress(server, port, kSshPort);
    if (parsed.problem != ParsedServerAddress::Problem::None) {
      throw InternetFailure(ServerAddressErrorCode(parsed.problem), "unusable server text");
    }
    Connection connection;
    try {
      connection.ssh = SshSession::Open(parsed.address, ssh_, CredentialsFor(user, password), route_, waits_, lastDetail_);
    } catch (const InternetFailure& failure) {
      lastDetailCode_ = failure.Code();
      throw;
    }
    connection.folder = connection.ssh->HomeFolder();
    return handles_.Add(root, std::move(connection));
  });
}

std::string SftpInternetCalls::ErrorMessageText(std::uint32_t code) {
  const std::string text = InternetErrorText(code);
  if (code != lastDetailCode_ || lastDetail_.empty()) return text;
  return text + " (" + lastDetail_ + ")";
}

std::string SftpInternetCalls::SecurityText(NetHandle connectionHandle) {
  std::string text;
  Call([&] { text = handles_.Get<Connection>(connectionHandle).ssh->Describe(); });
  return text;
}

void SftpInternetCalls::CloseObject(NetHandle handle) {
  Object* object = handles_.Lookup(handle);
  if (object == nullptr) return;
  // Children first: connections of a root, files and finds of a connection.
  for (const NetHandle child : handles_.Children(handle)) CloseObject(child);
  object = handles_.Lookup(handle);
  if (auto* file = std::get_if<RemoteFile>(&object->value)) {
    CloseSftpHandle(handles_.Get<Connection>(file->connection), file->handle, waits_.End(kQuitWait), false);
  } else if (auto* find = std::get_if<Find>(&object->value)) {
    if (find->folder != nullptr) {
      CloseSftpHandle(handles_.Get<Connection>(find->connection), find->folder, waits_.End(kQuitWait), false);
    }
  } else if (auto* connection = std::get_if<Connection>(&object->value)) {
    connection->ssh->Close(waits_.End(kQuitWait));
  }
  handles_.Forget(handle);
}

bool SftpInternetCalls::CloseHandle(NetHandle handle) {
  return Call([&] {
    Object* object = handles_.Lookup(handle);
    if (object == nullptr) throw InternetFailure(kErrorInvalidHandle, "invalid handle");
    if (auto* file = std::get_if<RemoteFile>(&object->value)) {
      // The server's answer to the close says whether the file was written whole.
      const RemoteFile closing = *file;
      handles_.Forget(handle);
      CloseSftpHandle(handles_.Get<Connection>(closing.connection), closing.handle, ReplyEnd(), true);
      return;
    }
    CloseObject(handle);
  });
}

void SftpInternetCalls::CloseSftpHandle(Connection& connection, LIBSSH2_SFTP_HANDLE* handle, SteadyTime end,
                                        bool checked) {
  const int result = connection.ssh->CloseHandle(handle, end);
  if (checked && result < 0) connection.ssh->Fail(result, "close");
}

LIBSSH2_SFTP_ATTRIBUTES SftpInternetCalls::Stat(Connection& connection, const std::string& path) {
  LIBSSH2_SFTP_ATTRIBUTES attributes{};
  Expect(connection,
         [&] {
           return libssh2_sftp_stat_ex(connection.ssh->Sftp(), path.data(), static_cast<unsigned int>(path.size()),
                                       LIBSSH2_SFTP_STAT, &attributes);
         },
         "stat");
  return attributes;
}

bool SftpInternetCalls::RemoteFileSize(NetHandle connectionHandle, const std::string& name, std::uint64_t& size) {
  return Call([&] {
    Connection& connection = handles_.Get<Connection>(connectionHandle);
    const LIBSSH2_SFTP_ATTRIBUTES attributes = Stat(connection, PathOf(connection, name));
    if (IsFolder(attributes) || (attributes.flags & LIBSSH2_SFTP_ATTR_SIZE) == 0) {
      throw InternetFailure(kErrorExtendedError, "SFTP: not a file with a size");
    }
    size = attributes.filesize;
  });
}

bool SftpInternetCalls::RenameFile(NetHandle connectionHandle, const std::string& existing, const std::string& newName) {
  return Call([&] {
    Connection& connection = handles_.Get<Connection>(connectionHandle);
    const std::string from = PathOf(connection, existing);
    const std::string to = PathOf(connection, newName);
    // Where the server offers posix-rename@openssh.com, the file takes the new name in one
    // step, over a file of that name if there is one: a replace leaves no moment without it.
    const long result = connection.ssh->Await(
        [&] {
          return libssh2_sftp_posix_rename_ex(connection.ssh->Sftp(), from.data(), from.size(), to.data(), to.size());
        },
        ReplyEnd());
    if (result == 0) return;
    // The library answers "not offered" without asking the server (a positive status).
    if (result != LIBSSH2_FX_OP_UNSUPPORTED) connection.ssh->Fail(result < 0 ? result : LIBSSH2_ERROR_SFTP_PROTOCOL, "rename");
    // SFTP 3 never renames over a file, whatever the flags say: cFTP's safe replace does.
    Expect(connection,
           [&] {
             return libssh2_sftp_rename_ex(connection.ssh->Sftp(), from.data(), static_cast<unsigned int>(from.size()),
                                           to.data(), static_cast<unsigned int>(to.size()), LIBSSH2_SFTP_RENAME_ATOMIC);
           },
           "rename");
  });
}

bool SftpInternetCalls::CreateFolder(NetHandle connectionHandle, const std::string& directory) {
  return Call([&] {
    Connection& connection = handles_.Get<Connection>(connectionHandle);
    const std::string path = PathOf(connection, directory);
    Expect(connection,
           [&] {
             return libssh2_sftp_mkdir_ex(connection.ssh->Sftp(), path.data(), static_cast<unsigned int>(path.size()),
                                          kNewFolderMode);
           },
           "mkdir");
  });
}

bool SftpInternetCalls::RemoveFolder(NetHandle connectionHandle, const std::string& directory) {
  return Call([&] {
    Connection& connection = handles_.Get<Connection>(connectionHandle);
    const std::string path = PathOf(connection, directory);
    Expect(connection,
           [&] {
             return libssh2_sftp_rmdir_ex(connection.ssh->Sftp(), path.data(), static_cast<unsigned int>(path.size()));
           },
           "rmdir");
  });
}

bool SftpInternetCalls::DeleteRemoteFile(NetHandle connectionHandle, const std::string& file) {
  return Call([&] {
    Connection& connection = handles_.Get<Connection>(connectionHandle);
    const std::string path = PathOf(connection, file);
    Expect(connection,
           [&] {
             return libssh2_sftp_unlink_ex(connection.ssh->Sftp(), path.data(), static_cast<unsigned int>(path.size()));
           },
           "unlink");
  });
}

bool SftpInternetCalls::GetCurrentFolder(NetHandle connectionHandle, std::string& directory) {
  return Call([&] {
    const Connection& connection = handles_.Get<Connection>(connectionHandle);
    connection.ssh->RequireWhole();
    if (connection.folder.empty()) {
      throw InternetFailure(kErrorExtendedError, "SFTP: the server did not say which folder the login is in");
    }
    directory = connection.folder;
  });
}

bool SftpInternetCalls::SetCurrentFolder(NetHandle connectionHandle, const std::string& directory) {
  return Call([&] {
    Connection& connection = handles_.Get<Connection>(connectionHandle);
    const std::string path = PathOf(connection, directory);
    // stat says whether it is there; a failing realpath may answer success and nothing.
    if (!IsFolder(Stat(connection, path))) throw InternetFailure(kErrorExtendedError, "SFTP: not a folder");
    connection.folder = path;
  });
}

}  // namespace ftp_client::sftp
