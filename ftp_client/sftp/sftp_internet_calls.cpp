// SftpInternetCalls: handles, the error codes of failures, the connection, the requests that
// are one exchange each, and the current folder.
#include "ftp_client/sftp/sftp_internet_calls.h"

#include "ftp_client/layer/argument_checks.h"
#include "ftp_client/layer/small_file.h"
#include "ftp_client/net/sockets.h"
#include "ftp_client/parse/server_address.h"
#include "ftp_client/sftp/remote_path.h"
#include "ftp_client/sftp/sftp_backend.h"

namespace ftp_client::sftp {

using namespace layer;
using namespace parse;

namespace {

// Carries out the layer's requests over one libssh2 session per connection. Roots, connections,
// remote files and listings live in handles_. A request looks its connection up there, makes its
// names into paths with PathOf and runs a libssh2 call through the session's Await, directly or by
// way of Expect. Failures are thrown inside the lambda given to record_, which is where callers
// read the code and text from afterwards. Connect uses the TLS, SSH and proxy settings as they
// stand when it is called, so they must be set before it.
constexpr std::uint16_t kSshPort = 22;

// A private key that others may read is no longer private: ssh refuses it too.
constexpr SmallFile kPrivateKeyFile{kErrorPrivateKeyUnusable, kMaxTrustFileBytes,
                                    "others than its owner may read or write the key file; chmod 600 it"};
constexpr SmallFile kKnownHostsFile{kErrorKnownHostsUnreadable, kMaxTrustFileBytes};

// The permission bits mean something only when the server sent them, which the flag tells. Without
// the flag the answer is "not a folder", so SetCurrentFolder refuses such a path.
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

// Throws for a bad name, so it is called inside a record_ lambda. With the folder "/home/u", the
// name "../x" gives "/home/x", while "/x" stays "/x".
std::string SftpInternetCalls::PathOf(const Connection& connection, const std::string& name) const {
  if (IsUnsafeArgument(name)) throw InternetFailure(kErrorInvalidParameter, "CR, LF or NUL in a name");
  return ResolveRemotePath(connection.folder, name);
}

// Nothing is thrown here, so the failure is put into record_ directly.
bool SftpInternetCalls::CheckNetwork() {
  const bool up = net::NetworkAvailable();
  if (!up) record_.Failed(kErrorDisconnected);
  return up;
}

NetHandle SftpInternetCalls::OpenRoot(const std::string& /*agent*/) { return handles_.Add(NetHandle::Null, Root{}); }

// A setting left empty leaves its credential unset, which is not the same as a file that was read
// and had no text. Throws when a named file cannot be used, and Connect then never reaches the
// server.
SshCredentials SftpInternetCalls::CredentialsFor(const std::string& user, const std::string& password) {
  SshCredentials credentials{user, password, {}, {}};
  if (!ssh_.identityFile.empty()) {
    // A key that was asked for and cannot be had never turns the passphrase into a password.
    credentials.privateKey = ReadSmallFile(ssh_.identityFile, kPrivateKeyFile);
    // An empty file can be read without an error, so it has to be caught here, before a login is
    // tried with it.
    if (credentials.privateKey->empty()) {
      throw InternetFailure(kErrorPrivateKeyUnusable, "empty key file", "the key file is empty");
    }
  }
  if (!ssh_.knownHostsFile.empty()) credentials.knownHosts = ReadSmallFile(ssh_.knownHostsFile, kKnownHostsFile);
  return credentials;
}

// The checks that need no network come first, and the session is opened only after them. The
// connection enters the table as the last step, so a throw on the way leaves no handle behind, and
// the local Connection releases a session already opened.
NetHandle SftpInternetCalls::Connect(NetHandle root, const std::string& server, std::uint16_t port,
                                     const std::string& user, const std::string& password, std::uint32_t /*flags*/) {
  return record_.CallForHandle([&] {
    // The result is dropped on purpose: the lookup is there to reject a handle that is not a root.
    handles_.Get<Root>(root);
    if (tls_.required) throw InternetFailure(kErrorTlsUnavailable, "TLS is not SFTP");
    if (IsUnsafeArgument(server) || IsUnsafeArgument(user)) {
      throw InternetFailure(kErrorInvalidParameter, "CR, LF or NUL in an argument");
    }
    // Nothing goes out before we know how to check the server's key.
    if (ssh_.hostKeyFingerprint.empty() && ssh_.knownHostsFile.empty()) {
      throw InternetFailure(kErrorHostKeyUnchecked, "no host key to check");
    }
    // kSshPort is the port to fall back on, in place of FTP's 21.
    const ParsedServerAddress parsed = ParseServerAddress(server, port, kSshPort);
    if (parsed.problem != ParsedServerAddress::Problem::None) {
      throw InternetFailure(ServerAddressErrorCode(parsed.problem), "unusable server text");
    }
    Connection connection;
    // Open fills this in by reference, so it can say more about a failure than the exception does.
    // CredentialsFor runs before Open is entered, so its failures find the text empty and pass on
    // unchanged.
    std::string detail;
    try {
      connection.ssh = SshSession::Open(parsed.address, ssh_, CredentialsFor(user, password), route_, waits_, detail);
    } catch (const InternetFailure& failure) {
      if (detail.empty()) throw;
      throw failure.WithDetail(detail);
    }
    // May be empty when the server does not tell. Relative names then stay relative to the login's
    // folder, and GetCurrentFolder refuses until an absolute folder is set.
    connection.folder = connection.ssh->HomeFolder();
    return handles_.Add(root, std::move(connection));
  });
}

std::string SftpInternetCalls::SecurityText(NetHandle connectionHandle) {
  std::string text;
  record_.Call([&] { text = handles_.Get<Connection>(connectionHandle).ssh->Describe(); });
  return text;
}

// Ends an object's work quietly: the server's answer to a close is ignored, and the wait is
// kQuitWait, not the reply timeout. Files and listings look their connection up in the table, so
// they must be ended while it is still there. A root has nothing to end.
void SftpInternetCalls::EndObject(Object& object) {
  if (auto* file = std::get_if<RemoteFile>(&object.value)) {
    CloseSftpHandle(handles_.Get<Connection>(file->connection), file->handle, waits_.End(kQuitWait), false);
  } else if (auto* find = std::get_if<Find>(&object.value)) {
    // Null for a listing of a single name, and for one read to its end, where NextListed has
    // closed the folder already.
    if (find->folder != nullptr) {
      CloseSftpHandle(handles_.Get<Connection>(find->connection), find->folder, waits_.End(kQuitWait), false);
    }
  } else if (auto* connection = std::get_if<Connection>(&object.value)) {
    connection->ssh->Close(waits_.End(kQuitWait));
  }
}

void SftpInternetCalls::CloseObject(NetHandle handle) {
  handles_.CloseTree(handle, [this](Object& object) { EndObject(object); });
}

bool SftpInternetCalls::CloseHandle(NetHandle handle) {
  return record_.Call([&] {
    handles_.Close<RemoteFile>(
        handle,
        // The server's answer to the close says whether the file was written whole.
        [this](const RemoteFile& closing) {
          CloseSftpHandle(handles_.Get<Connection>(closing.connection), closing.handle, ReplyEnd(), true);
        },
        [this](Object& object) { EndObject(object); });
  });
}

// The pointer is passed by value, so a caller that keeps its object must clear its own copy, as
// NextListed does. An unchecked close drops the result.
void SftpInternetCalls::CloseSftpHandle(Connection& connection, LIBSSH2_SFTP_HANDLE* handle, SteadyTime end,
                                        bool checked) {
  const int result = connection.ssh->CloseHandle(handle, end);
  if (checked && result < 0) connection.ssh->Fail(result, "close");
}

// The attributes start zeroed, so a field the server leaves out reads as 0. Callers must look at
// the flags before they use a field.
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
  return record_.Call([&] {
    Connection& connection = handles_.Get<Connection>(connectionHandle);
    const LIBSSH2_SFTP_ATTRIBUTES attributes = Stat(connection, PathOf(connection, name));
    // Without the size flag, filesize would be the 0 from Stat and pass for an empty file, so this
    // is a refusal. `size` is written only on success.
    if (IsFolder(attributes) || (attributes.flags & LIBSSH2_SFTP_ATTR_SIZE) == 0) {
      throw InternetFailure::Refusal("SFTP: not a file with a size");
    }
    size = attributes.filesize;
  });
}

bool SftpInternetCalls::RenameFile(NetHandle connectionHandle, const std::string& existing, const std::string& newName) {
  return record_.Call([&] {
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
    // 0 means done, and LIBSSH2_FX_OP_UNSUPPORTED goes on to the plain rename below. Any other
    // result ends the request: a negative one is a library error and is passed on as it is, a
    // positive status is replaced by LIBSSH2_ERROR_SFTP_PROTOCOL, so that Fail gets a negative
    // code either way.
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
  return record_.Call([&] {
    Connection& connection = handles_.Get<Connection>(connectionHandle);
    const std::string path = PathOf(connection, directory);
    Expect(connection,
           [&] {
             // kNewFolderMode comes to 0755: 0644 from kNewFileMode plus the three execute bits.
             // The server may narrow it by its own umask.
             return libssh2_sftp_mkdir_ex(connection.ssh->Sftp(), path.data(), static_cast<unsigned int>(path.size()),
                                          kNewFolderMode);
           },
           "mkdir");
  });
}

bool SftpInternetCalls::RemoveFolder(NetHandle connectionHandle, const std::string& directory) {
  return record_.Call([&] {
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
  return record_.Call([&] {
    Connection& connection = handles_.Get<Connection>(connectionHandle);
    const std::string path = PathOf(connection, file);
    Expect(connection,
           [&] {
             return libssh2_sftp_unlink_ex(connection.ssh->Sftp(), path.data(), static_cast<unsigned int>(path.size()));
           },
           "unlink");
  });
}

// Answered from the stored folder without asking the server. No exchange would show a broken
// session, so RequireWhole is called first.
bool SftpInternetCalls::GetCurrentFolder(NetHandle connectionHandle, std::string& directory) {
  return record_.Call([&] {
    const Connection& connection = handles_.Get<Connection>(connectionHandle);
    connection.ssh->RequireWhole();
    if (connection.folder.empty()) {
      throw InternetFailure::Refusal("SFTP: the server did not say which folder the login is in");
    }
    directory = connection.folder;
  });
}

// The stored folder changes only after the server has confirmed the new one, so a failure leaves
// the old one in force. From "/a/b", ".." is checked and stored as "/a".
bool SftpInternetCalls::SetCurrentFolder(NetHandle connectionHandle, const std::string& directory) {
  return record_.Call([&] {
    Connection& connection = handles_.Get<Connection>(connectionHandle);
    const std::string path = PathOf(connection, directory);
    // stat says whether it is there; a failing realpath may answer success and nothing.
    if (!IsFolder(Stat(connection, path))) throw InternetFailure::Refusal("SFTP: not a folder");
    connection.folder = path;
  });
}

}  // namespace ftp_client::sftp
