// FtpInternetCalls: remote files opened, read, written and closed.
#include <algorithm>
#include <cstring>

#include "ftp_client/ftp/ftp_internet_calls.h"

namespace ftp_client::ftp {

using namespace layer;
using namespace parse;

// Carries a remote file from opening to its end. OpenRemoteFile starts the transfer and records
// its handle in the connection, ReadFile and WriteFile move the data, and CloseRemoteFile or
// AbortTransfer breaks it off. A read or write that fails marks the file as over and frees the
// connection at once, after which the handle takes no more data calls. FinishTransfer is the good
// ending: it waits for the server's final reply and turns anything but a completion into an error.
void FtpInternetCalls::FinishTransfer(Connection& connection, Channel& data) {
  // Our side ends first, whichever way the data went: over TLS some servers (vsftpd) send a
  // download's final reply only once the client's close_notify has come.
  data.EndInGoodOrder(connection.session->DataWaitEnd());
  FtpReply reply;
  try {
    reply = connection.session->FinalReply();
  } catch (...) {
    // No word in time: what is still on its way to the server is dropped, so that the
    // server stops at once instead of taking it in at its own pace.
    data.Reset();
    throw;
  }
  data.Close();
  if (!reply.Completion()) throw InternetFailure(kErrorExtendedError, "transfer refused");
}

void FtpInternetCalls::CloseRemoteFile(Object& object, RemoteFile& file, bool reset) {
  // When a read or write has failed, GuardTransfer has already closed the channel and looked for
  // the server's reply; a second pass could take a reply that belongs to a later command.
  if (file.over) return;
  file.over = true;
  if (reset) {
    file.data->Reset();
  } else {
    file.data->Close();
  }
  if (Object* parent = handles_.Lookup(object.parent)) {
    if (auto* connection = std::get_if<Connection>(&parent->value)) {
      connection->transfer = NetHandle::Null;
      connection->session->ReplyAfterBrokenTransfer();
    }
  }
}

NetHandle FtpInternetCalls::OpenRemoteFile(NetHandle connectionHandle, const std::string& name, bool writing,
                                            std::uint32_t flags, std::uint64_t offset) {
  return record_.CallForHandle([&] {
    Connection& connection = FreeConnection(connectionHandle);
    RequireSafe(name);
    // The type has to be set before the transfer command, since the server applies it to the
    // transfers that follow.
    connection.session->SetTransferType(IsAscii(flags));
    RemoteFile file;
    file.connection = connectionHandle;
    file.writing = writing;
    const std::string command = (writing ? "STOR " : "RETR ") + name;
    file.data = connection.session->OpenDataConnection(connection.passive, command, offset, "APPE " + name);
    // The handle is added only once the server has accepted the command, so a failed open leaves
    // no handle behind and the connection still free.
    const NetHandle handle = handles_.Add(connectionHandle, std::move(file));
    connection.transfer = handle;
    return handle;
  });
}

NetHandle FtpInternetCalls::OpenFile(NetHandle connectionHandle, const std::string& name,
                                      std::uint32_t access, std::uint32_t flags) {
  // Compared for equality, so read and write asked for together are refused.
  if (access != kGenericWrite && access != kGenericRead) {
    record_.Failed(kErrorInvalidParameter);
    return NetHandle::Null;
  }
  return OpenRemoteFile(connectionHandle, name, access == kGenericWrite, flags, 0);
}

// Always opens for writing; with offset 0 it does the same as OpenFile with write access.
NetHandle FtpInternetCalls::OpenFileAt(NetHandle connectionHandle, const std::string& name, std::uint64_t offset,
                                        std::uint32_t flags) {
  return OpenRemoteFile(connectionHandle, name, true, flags, offset);
}

bool FtpInternetCalls::AbortTransfer(NetHandle fileHandle) {
  return record_.Call([&] {
    Object* object = handles_.Lookup(fileHandle);
    auto* file = object != nullptr ? std::get_if<RemoteFile>(&object->value) : nullptr;
    if (file == nullptr) throw InternetFailure(kErrorInvalidHandle, "not a remote file");
    // Does nothing for a file whose transfer already failed; its handle is still dropped below.
    CloseRemoteFile(*object, *file, true);
    handles_.Forget(fileHandle);
  });
}

bool FtpInternetCalls::WriteFile(NetHandle fileHandle, const char* data, std::uint32_t size,
                                  std::uint32_t& written) {
  written = 0;
  return record_.Call([&] {
    RemoteFile& file = handles_.Get<RemoteFile>(fileHandle);
    if (!file.writing || file.over) throw InternetFailure(kErrorInvalidHandle, "not a file open for writing");
    Connection& connection = handles_.Get<Connection>(file.connection);
    try {
      GuardTransfer(connection, *file.data,
                    [&] { file.data->SendAll(data, size, connection.session->DataWaitEnd()); });
    } catch (...) {
      file.over = true;
      connection.transfer = NetHandle::Null;
      throw;
    }
    // Set only when the whole block has gone out: after a failure the count stays 0 even if part
    // of the data was sent.
    written = size;
  });
}

// Fills the caller's buffer, receiving as often as needed. Fewer bytes than asked, with success,
// means the end of the data; a size of 0 succeeds without touching the network.
bool FtpInternetCalls::ReadFile(NetHandle fileHandle, char* buffer, std::uint32_t size,
                                 std::uint32_t& read) {
  read = 0;
  return record_.Call([&] {
    RemoteFile& file = handles_.Get<RemoteFile>(fileHandle);
    if (file.writing || file.over) throw InternetFailure(kErrorInvalidHandle, "not a file open for reading");
    while (read < size) {
      if (file.begin == file.end) {
        if (file.endOfData) return;
        file.buffer.resize(kCopyBlock);
        file.begin = 0;
        Connection& connection = handles_.Get<Connection>(file.connection);
        try {
          GuardTransfer(connection, *file.data, [&] {
            file.end = file.data->ReceiveSome(file.buffer.data(), kCopyBlock, connection.session->DataWaitEnd());
          });
        } catch (...) {
          // Together with begin at 0 this leaves the buffer empty, so stale bytes cannot be taken
          // for received ones.
          file.end = 0;
          file.over = true;
          connection.transfer = NetHandle::Null;
          throw;
        }
        if (file.end == 0) {
          file.endOfData = true;
          return;
        }
      }
      // For a request of 100000 bytes and a full first block, 65536 are copied, then the next pass
      // takes up to 34464 and leaves the rest buffered for later calls.
      const std::size_t n = std::min<std::size_t>(size - read, file.end - file.begin);
      std::memcpy(buffer + read, file.buffer.data() + file.begin, n);
      file.begin += n;
      read += static_cast<std::uint32_t>(n);
    }
  });
}

}  // namespace ftp_client::ftp
