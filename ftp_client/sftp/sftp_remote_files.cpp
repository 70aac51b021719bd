// SftpInternetCalls: remote files opened, read, written and closed, and the one-call
// transfers of whole files.
#include <memory>
#include <vector>

#include "ftp_client/layer/local_transfer.h"
#include "ftp_client/sftp/sftp_internet_calls.h"

namespace ftp_client::sftp {

using namespace layer;
using namespace parse;

namespace {

// Creates the file when it is missing and empties it when it exists.
constexpr unsigned long kWriteNew = LIBSSH2_FXF_WRITE | LIBSSH2_FXF_CREAT | LIBSSH2_FXF_TRUNC;

}  // namespace

// Does not return null: a null handle carries no error code, so the code is taken from the session
// and Fail throws it.
LIBSSH2_SFTP_HANDLE* SftpInternetCalls::Open(Connection& connection, const std::string& path, unsigned long flags,
                                             long mode, int type) {
  LIBSSH2_SFTP_HANDLE* handle = connection.ssh->Await(
      [&] {
        return libssh2_sftp_open_ex(connection.ssh->Sftp(), path.data(), static_cast<unsigned int>(path.size()), flags,
                                    mode, type);
      },
      ReplyEnd());
  if (handle == nullptr) connection.ssh->Fail(libssh2_session_last_errno(connection.ssh->Session()), "open");
  return handle;
}

// May take fewer bytes than it was given, and the caller must offer the rest again. The lambda
// repeats the call with the same pointer and size, as libssh2 requires after it has asked to wait.
std::size_t SftpInternetCalls::WriteSome(Connection& connection, LIBSSH2_SFTP_HANDLE* handle, const char* data,
                                         std::size_t size) {
  const ssize_t written = connection.ssh->Await([&] { return libssh2_sftp_write(handle, data, size); }, DataEnd());
  if (written < 0) connection.ssh->Fail(written, "write");
  return static_cast<std::size_t>(written);
}

// Repeats WriteSome until nothing is left: of 100 bytes with 60 acknowledged, the next call offers
// 40 from data + 60.
void SftpInternetCalls::WriteAll(Connection& connection, LIBSSH2_SFTP_HANDLE* handle, const char* data,
                                 std::size_t size) {
  while (size > 0) {
    const std::size_t written = WriteSome(connection, handle, data, size);
    data += written;
    size -= written;
  }
}

// Returns what one library call delivers, often less than `size`; 0 means the end of the file.
std::size_t SftpInternetCalls::ReadSome(Connection& connection, LIBSSH2_SFTP_HANDLE* handle, char* buffer,
                                        std::size_t size) {
  const ssize_t read = connection.ssh->Await([&] { return libssh2_sftp_read(handle, buffer, size); }, DataEnd());
  if (read < 0) connection.ssh->Fail(read, "read");
  return static_cast<std::size_t>(read);
}

// The library keeps in flight what it is given, and a call returns as soon as the server
// acknowledges some of it. Each call it skips as many bytes of what it is given as it holds
// in requests not yet acknowledged (those it copied before, never read again) and copies the
// rest into new requests, which it drops once they are sent. So the block holds only the
// bytes read next, placed after room for what is in flight that nothing ever reads or writes
// (its pages are never touched): what is in flight is held by the network alone.
void SftpInternetCalls::SendWhole(Connection& connection, LIBSSH2_SFTP_HANDLE* handle, LocalSource& local) {
  const std::unique_ptr<char[]> block(new char[kPutInFlight + kPutStep]);  // not zeroed: see above
  char* const next = block.get() + kPutInFlight;
  std::size_t held = 0;  // what the library holds in requests not yet acknowledged
  bool localEnd = false;
  for (;;) {
    std::size_t fresh = 0;
    if (!localEnd && held + kPutStep <= kPutInFlight) {
      fresh = local.Read(next, kPutStep);
      localEnd = fresh == 0;
    }
    if (held + fresh == 0) return;
    held += fresh;
    held -= WriteSome(connection, handle, next + fresh - held, held);
  }
}

// Whole blocks go to the local file: one write per block, not one per packet.
void SftpInternetCalls::ReceiveWhole(Connection& connection, LIBSSH2_SFTP_HANDLE* handle, LocalTarget& local) {
  std::vector<char> block(kGetBlock);
  for (;;) {
    std::size_t filled = 0;
    while (filled < block.size()) {
      const std::size_t n = ReadSome(connection, handle, block.data() + filled, block.size() - filled);
      if (n == 0) break;
      filled += n;
    }
    if (filled == 0) return;
    local.Write(block.data(), filled);
    if (filled < block.size()) return;
  }
}

NetHandle SftpInternetCalls::OpenFile(NetHandle connectionHandle, const std::string& name, std::uint32_t access,
                                      std::uint32_t /*flags*/) {
  return record_.CallForHandle([&] {
    Connection& connection = handles_.Get<Connection>(connectionHandle);
    const bool writing = access == kGenericWrite;
    LIBSSH2_SFTP_HANDLE* handle = Open(connection, PathOf(connection, name), writing ? kWriteNew : LIBSSH2_FXF_READ,
                                       kNewFileMode, LIBSSH2_SFTP_OPENFILE);
    return handles_.Add(connectionHandle, RemoteFile{connectionHandle, handle});
  });
}

NetHandle SftpInternetCalls::OpenFileAt(NetHandle connectionHandle, const std::string& name, std::uint64_t offset,
                                        std::uint32_t /*flags*/) {
  return record_.CallForHandle([&] {
    Connection& connection = handles_.Get<Connection>(connectionHandle);
    // The bytes before `offset` stay: no truncation.
    LIBSSH2_SFTP_HANDLE* handle = Open(connection, PathOf(connection, name), LIBSSH2_FXF_WRITE | LIBSSH2_FXF_CREAT,
                                       kNewFileMode, LIBSSH2_SFTP_OPENFILE);
    libssh2_sftp_seek64(handle, offset);
    return handles_.Add(connectionHandle, RemoteFile{connectionHandle, handle});
  });
}

bool SftpInternetCalls::WriteFile(NetHandle fileHandle, const char* data, std::uint32_t size, std::uint32_t& written) {
  written = 0;
  return record_.Call([&] {
    const RemoteFile& file = handles_.Get<RemoteFile>(fileHandle);
    WriteAll(handles_.Get<Connection>(file.connection), file.handle, data, size);
    written = size;
  });
}

bool SftpInternetCalls::ReadFile(NetHandle fileHandle, char* buffer, std::uint32_t size, std::uint32_t& read) {
  read = 0;
  return record_.Call([&] {
    const RemoteFile& file = handles_.Get<RemoteFile>(fileHandle);
    read = static_cast<std::uint32_t>(ReadSome(handles_.Get<Connection>(file.connection), file.handle, buffer, size));
  });
}

bool SftpInternetCalls::AbortTransfer(NetHandle fileHandle) {
  return record_.Call([&] {
    const RemoteFile file = handles_.Get<RemoteFile>(fileHandle);
    handles_.Forget(fileHandle);
    // No data connection to reset: the handle goes, its answer awaited only briefly.
    CloseSftpHandle(handles_.Get<Connection>(file.connection), file.handle, waits_.End(kReplyAfterBrokenTransfer),
                    false);
  });
}

bool SftpInternetCalls::PutFile(NetHandle connectionHandle, const std::string& localFile,
                                const std::string& remoteFile, std::uint32_t /*flags*/) {
  return record_.Call([&] {
    Connection& connection = handles_.Get<Connection>(connectionHandle);
    const std::string path = PathOf(connection, remoteFile);
    LocalSource local(localFile);
    LIBSSH2_SFTP_HANDLE* handle = Open(connection, path, kWriteNew, kNewFileMode, LIBSSH2_SFTP_OPENFILE);
    try {
      SendWhole(connection, handle, local);
    } catch (...) {
      CloseSftpHandle(connection, handle, waits_.End(kReplyAfterBrokenTransfer), false);
      throw;
    }
    CloseSftpHandle(connection, handle, ReplyEnd(), true);
  });
}

bool SftpInternetCalls::GetFile(NetHandle connectionHandle, const std::string& remoteFile,
                                const std::string& localFile, bool failIfExists, std::uint32_t /*attributes*/,
                                std::uint32_t /*flags*/) {
  return record_.Call([&] {
    Connection& connection = handles_.Get<Connection>(connectionHandle);
    const std::string path = PathOf(connection, remoteFile);
    LocalTarget local(localFile, failIfExists);
    LIBSSH2_SFTP_HANDLE* handle = Open(connection, path, LIBSSH2_FXF_READ, 0, LIBSSH2_SFTP_OPENFILE);
    try {
      ReceiveWhole(connection, handle, local);
    } catch (...) {
      CloseSftpHandle(connection, handle, waits_.End(kReplyAfterBrokenTransfer), false);
      throw;
    }
    CloseSftpHandle(connection, handle, ReplyEnd(), false);
    local.Finish();
  });
}

}  // namespace ftp_client::sftp
