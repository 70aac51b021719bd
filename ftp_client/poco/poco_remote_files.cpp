// PocoInternetCalls: remote files opened, read, written and closed.
#include <algorithm>
#include <cstring>

#include "ftp_client/poco/poco_internet_calls.h"

namespace ftp_client::poco {

// Closes the data connection before it waits for the final reply, and throws unless that reply
// reports completion. Both directions need this, since a server may still refuse a file after its
// last byte.
void PocoInternetCalls::FinishTransfer(Connection& connection, Channel& data, bool writing) {
  try {
    // Ending the sending side marks the end of the file for the server, so it must come before the
    // wait for its reply.
    if (writing) data.EndSending(connection.session->DataWaitEnd());
  } catch (...) {
    // The server may have closed its side already; its reply tells what happened.
  }
  data.Close();
  if (!connection.session->FinalReply().Completion()) {
    throw InternetFailure(kErrorExtendedError, "transfer refused");
  }
}

void PocoInternetCalls::CloseRemoteFile(Object& object, RemoteFile& file) {
  // Set already when a read or write failed; the reply was handled then, and waiting for another
  // could stall the close.
  if (file.over) return;
  file.over = true;
  file.data->Close();
  if (Object* parent = Lookup(object.parent)) {
    if (auto* connection = std::get_if<Connection>(&parent->value)) {
      connection->transfer = NetHandle::Null;
      // Taken even after a complete read, because ReadFile stops at the end of the data and leaves
      // the server's last reply unread.
      connection->session->ReplyAfterBrokenTransfer();
    }
  }
}

NetHandle PocoInternetCalls::OpenFile(NetHandle connectionHandle, const std::string& name,
                                      std::uint32_t access, std::uint32_t flags) {
  return CallForHandle([&] {
    Connection& connection = FreeConnection(connectionHandle);
    RequireSafe(name);
    const bool writing = access == kGenericWrite;
    if (!writing && access != kGenericRead) throw InternetFailure(kErrorInvalidParameter, "access");
    // The type must be settled before STOR or RETR, as it governs the transfer that follows.
    connection.session->SetTransferType(IsAscii(flags));
    RemoteFile file;
    file.connection = connectionHandle;
    file.writing = writing;
    file.data = connection.session->OpenDataConnection(connection.passive, (writing ? "STOR " : "RETR ") + name);
    const NetHandle handle = Add(connectionHandle, std::move(file));
    // Recorded only once the data connection is open and the file is stored, so a failure before
    // that leaves no transfer on the connection.
    connection.transfer = handle;
    return handle;
  });
}

bool PocoInternetCalls::WriteFile(NetHandle fileHandle, const char* data, std::uint32_t size,
                                  std::uint32_t& written) {
  written = 0;
  return Call([&] {
    RemoteFile& file = Get<RemoteFile>(fileHandle);
    if (!file.writing || file.over) throw InternetFailure(kErrorInvalidHandle, "not a file open for writing");
    Connection& connection = Get<Connection>(file.connection);
    try {
      // The end of the wait is worked out anew for each call, so time the caller spends between
      // two writes does not count against it.
      GuardTransfer(connection, *file.data,
                    [&] { file.data->SendAll(data, size, connection.session->DataWaitEnd()); });
    } catch (...) {
      file.over = true;
      connection.transfer = NetHandle::Null;
      throw;
    }
    written = size;
  });
}

// Serves small reads from file.buffer and goes to the channel only when it is used up. With 10
// bytes left and 50 asked for, the 10 are copied, a new block is received, and 40 come from it.
bool PocoInternetCalls::ReadFile(NetHandle fileHandle, char* buffer, std::uint32_t size,
                                 std::uint32_t& read) {
  read = 0;
  return Call([&] {
    RemoteFile& file = Get<RemoteFile>(fileHandle);
    if (file.writing || file.over) throw InternetFailure(kErrorInvalidHandle, "not a file open for reading");
    while (read < size) {
      if (file.begin == file.end) {
        // The end was seen by an earlier call; `read` keeps what this one has copied, possibly
        // zero.
        if (file.endOfData) return;
        file.buffer.resize(kCopyBlock);
        file.begin = 0;
        Connection& connection = Get<Connection>(file.connection);
        try {
          GuardTransfer(connection, *file.data, [&] {
            file.end = file.data->ReceiveSome(file.buffer.data(), kCopyBlock, connection.session->DataWaitEnd());
          });
        } catch (...) {
          // Leaves the buffer empty, with `begin` and `end` both 0, whatever the previous block
          // held.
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
      const std::size_t n = std::min<std::size_t>(size - read, file.end - file.begin);
      std::memcpy(buffer + read, file.buffer.data() + file.begin, n);
      file.begin += n;
      read += static_cast<std::uint32_t>(n);
    }
  });
}

}  // namespace ftp_client::poco
