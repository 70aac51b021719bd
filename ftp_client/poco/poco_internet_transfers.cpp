// PocoInternetCalls: remote files, one-call transfers and listings.
#include <algorithm>
#include <cstring>
#include <optional>

#include "diagnostics/failure_kinds.h"
#include "ftp_client/layer/internet_error_codes.h"
#include "ftp_client/layer/local_failure.h"
#include "ftp_client/parse/feature_list.h"
#include "ftp_client/parse/list_parser.h"
#include "local_files/local_file.h"
#include "local_files/replacement_file.h"
#include "ftp_client/poco/poco_internet_calls.h"

namespace ftp_client::poco {

using local_files::LocalFile;
using local_files::ReplacementFile;
using Poco::Net::StreamSocket;

namespace {

constexpr std::size_t kCopyBlock = 64 * 1024;
// A listing is received in blocks that double, up to kCopyBlock, while they come back full:
// few calls for a long listing, little memory for a short one.
constexpr std::size_t kFirstListingBlock = 16 * 1024;
// Whole-file transfers move big blocks: fewer system calls, same memory whatever the size.
constexpr std::size_t kWholeFileBlock = 256 * 1024;

// Only the two low bits choose the type: other flag bits are masked out, and any value there but
// the ASCII one gives false.
bool IsAscii(std::uint32_t flags) { return (flags & 3u) == kTransferTypeAscii; }

// Returns once the socket has taken all the bytes, and throws otherwise. LimitDataWait is called
// before each piece, so a long block is not held to a limit set once at its start. A size of zero
// sends nothing.
void SendAll(FtpControlSession& session, StreamSocket& data, const char* bytes, std::size_t size) {
  while (size > 0) {
    session.LimitDataWait(data);
    // The cap keeps the cast to int in range: 3,000,000 bytes take at least three calls, none
    // above 1,048,576. sendBytes may take fewer bytes than asked, so the loop advances by what it
    // returned.
    const int sent = data.sendBytes(bytes, static_cast<int>(std::min<std::size_t>(size, 1 << 20)));
    if (sent <= 0) throw InternetFailure(kErrorConnectionAborted, "data connection closed");
    bytes += sent;
    size -= static_cast<std::size_t>(sent);
  }
}

// Up to `size` bytes of the data connection; 0 at its end.
std::size_t ReceiveSome(FtpControlSession& session, StreamSocket& data, char* buffer, std::size_t size) {
  session.LimitDataWait(data);
  // The cast to int holds because callers ask for at most kWholeFileBlock bytes.
  const int n = data.receiveBytes(buffer, static_cast<int>(size));
  return n > 0 ? static_cast<std::size_t>(n) : 0;
}

void CloseQuietly(StreamSocket& data) {
  try {
    data.close();
  } catch (...) {
    // Already gone.
  }
}

}  // namespace

// Runs the part of a transfer that uses the data connection. After success the connection stays
// open, for the next block or for FinishTransfer; after an exception it is closed and the server's
// reply has been asked for, so callers must not finish the transfer again. A caller that recorded
// the transfer in connection.transfer has to clear it itself.
template <class Body>
void PocoInternetCalls::GuardTransfer(Connection& connection, StreamSocket& data, Body&& body) {
  try {
    body();
  } catch (...) {
    // The close comes before the reply is awaited, since a server may not answer while it still
    // waits on the data connection.
    CloseQuietly(data);
    // A server that gives up mid-transfer usually says why on the control connection.
    const FtpReply reply = connection.session->ReplyAfterBrokenTransfer();
    // A negative reply replaces whatever the body threw, even a local read failure from PutFile;
    // otherwise the first exception goes on unchanged.
    if (reply.Negative()) throw InternetFailure(kErrorExtendedError, "server refused the data");
    throw;
  }
}

void PocoInternetCalls::FinishTransfer(Connection& connection, StreamSocket& data, bool writing) {
  try {
    // In FTP's stream mode the end of the data connection is the end of the file, so the sending
    // side must end before the server can confirm an upload.
    if (writing) data.shutdownSend();
  } catch (...) {
    // The server may have closed its side already; its reply tells what happened.
  }
  CloseQuietly(data);
  // Data that went through is not yet a success: only a completion reply makes it one. Reading it
  // here also keeps it from being taken for the answer to the next command.
  if (!connection.session->FinalReply().Completion()) {
    throw InternetFailure(kErrorExtendedError, "transfer refused");
  }
}

void PocoInternetCalls::CloseRemoteFile(Object& object, RemoteFile& file) {
  // A failed read or write has set `over` after GuardTransfer closed the data connection and asked
  // for the reply, so a second wait for one is skipped.
  if (file.over) return;
  file.over = true;
  CloseQuietly(file.data);
  // The parent is looked up rather than assumed, as it may be gone or hold something other than a
  // connection; then there is no reply to take.
  if (Object* parent = Lookup(object.parent)) {
    if (auto* connection = std::get_if<Connection>(&parent->value)) {
      connection->transfer = NetHandle::Null;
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
    // Access must equal one of the two constants, so a combination of both is refused. The check
    // precedes the first command, leaving the session as it was.
    if (!writing && access != kGenericRead) throw InternetFailure(kErrorInvalidParameter, "access");
    connection.session->SetTransferType(IsAscii(flags));
    RemoteFile file;
    file.connection = connectionHandle;
    file.writing = writing;
    file.data = connection.session->OpenDataConnection(connection.passive,
                                                       (writing ? "STOR " : "RETR ") + name);
    // The file is stored as a child of the connection, and its handle in connection.transfer marks
    // the control connection as taken until the transfer ends.
    const NetHandle handle = Add(connectionHandle, std::move(file));
    connection.transfer = handle;
    return handle;
  });
}

bool PocoInternetCalls::WriteFile(NetHandle fileHandle, const char* data, std::uint32_t size,
                                  std::uint32_t& written) {
  // Stays zero on failure, even if part of the block had already been sent: it is set to the full
  // size only after SendAll returns.
  written = 0;
  return Call([&] {
    RemoteFile& file = Get<RemoteFile>(fileHandle);
    if (!file.writing || file.over) throw InternetFailure(kErrorInvalidHandle, "not a file open for writing");
    Connection& connection = Get<Connection>(file.connection);
    try {
      GuardTransfer(connection, file.data, [&] { SendAll(*connection.session, file.data, data, size); });
    } catch (...) {
      // GuardTransfer has already dealt with the server, so the file is dead and the connection is
      // released for other calls.
      file.over = true;
      connection.transfer = NetHandle::Null;
      throw;
    }
    written = size;
  });
}

// Fills the caller's buffer as far as the remote file allows, refilling file.buffer when it runs
// out. Fewer bytes than asked without a failure means the end of the file. For 100,000 bytes and
// full receives, 65,536 are copied, then 34,464 of the second block, and 31,072 wait for the next
// call.
bool PocoInternetCalls::ReadFile(NetHandle fileHandle, char* buffer, std::uint32_t size,
                                 std::uint32_t& read) {
  read = 0;
  return Call([&] {
    RemoteFile& file = Get<RemoteFile>(fileHandle);
    if (file.writing || file.over) throw InternetFailure(kErrorInvalidHandle, "not a file open for reading");
    while (read < size) {
      if (file.begin == file.end) {
        if (file.endOfData) return;
        file.buffer.resize(kCopyBlock);
        file.begin = 0;
        Connection& connection = Get<Connection>(file.connection);
        try {
          GuardTransfer(connection, file.data, [&] {
            file.end = ReceiveSome(*connection.session, file.data, file.buffer.data(), kCopyBlock);
          });
        } catch (...) {
          // `begin` is already 0 while `end` still holds the old count; clearing it keeps stale
          // bytes from looking unread.
          file.end = 0;
          file.over = true;
          connection.transfer = NetHandle::Null;
          throw;
        }
        if (file.end == 0) {
          // Remembered so that later reads return zero bytes without touching the socket. The
          // final reply is not read here; CloseRemoteFile takes it.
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

bool PocoInternetCalls::PutFile(NetHandle connectionHandle, const std::string& localFile,
                                const std::string& remoteFile, std::uint32_t flags) {
  return Call([&] {
    Connection& connection = FreeConnection(connectionHandle);
    RequireSafe(remoteFile);
    LocalFile local;
    try {
      // Opened before the first command, so a missing local file never starts an upload on the
      // server.
      local.OpenForReading(localFile);
    } catch (const diagnostics::Failure& failure) {
      throw InternetFailure(CodeOfLocalFailure(failure), "local file");
    }
    connection.session->SetTransferType(IsAscii(flags));
    StreamSocket data = connection.session->OpenDataConnection(connection.passive, "STOR " + remoteFile);
    GuardTransfer(connection, data, [&] {
      std::vector<char> block(kWholeFileBlock);
      for (;;) {
        std::size_t n = 0;
        try {
          n = local.Read(block.data(), block.size());
        } catch (const diagnostics::Failure&) {
          throw InternetFailure(kErrorAccessDenied, "local file read");
        }
        // An empty local file returns at once, and FinishTransfer then ends an upload of zero
        // bytes.
        if (n == 0) return;
        SendAll(*connection.session, data, block.data(), n);
      }
    });
    FinishTransfer(connection, data, true);
  });
}

bool PocoInternetCalls::GetFile(NetHandle connectionHandle, const std::string& remoteFile,
                                const std::string& localFile, bool failIfExists,
                                std::uint32_t /*attributes*/, std::uint32_t flags) {
  return Call([&] {
    Connection& connection = FreeConnection(connectionHandle);
    RequireSafe(remoteFile);
    if (failIfExists && LocalFile::SizeOf(localFile)) throw InternetFailure(kErrorFileExists, "local file exists");
    std::optional<ReplacementFile> replacement;
    // Declared after `replacement`, so it is destroyed first and the file is no longer held when
    // the replacement is cleaned up.
    LocalFile local;
    try {
      replacement.emplace(localFile);
      local.OpenForWriting(replacement->Path());
    } catch (const diagnostics::Failure& failure) {
      const auto kind = static_cast<diagnostics::FailureKind>(failure.Number());
      // A file that cannot be made: its folder is missing.
      throw InternetFailure(kind == diagnostics::FailureKind::FileNotFound ? kErrorPathNotFound
                                                                                     : CodeOfLocalFailure(failure),
                            "local file");
    }
    // A failed local write is kept here and thrown only after the final reply, which leaves the
    // control connection ready for the next command.
    std::optional<diagnostics::Failure> writeFailure;
    connection.session->SetTransferType(IsAscii(flags));
    StreamSocket data = connection.session->OpenDataConnection(connection.passive, "RETR " + remoteFile);
    GuardTransfer(connection, data, [&] {
      std::vector<char> block(kWholeFileBlock);
      while (const std::size_t n = ReceiveSome(*connection.session, data, block.data(), block.size())) {
        if (writeFailure) continue;  // the rest is read, so that the server ends in good order
        try {
          local.Write(block.data(), n);
        } catch (const diagnostics::Failure& failure) {
          writeFailure = failure;
        }
      }
    });
    FinishTransfer(connection, data, false);
    // The target is replaced last: the server has confirmed the transfer, no write failed and
    // Finish succeeded.
    try {
      if (writeFailure) throw *writeFailure;
      local.Finish();
      replacement->PutInPlace();
    } catch (const diagnostics::Failure& failure) {
      throw InternetFailure(CodeOfLocalFailure(failure), "local file");
    }
  });
}

bool PocoInternetCalls::Offers(Connection& connection, const std::string& feature) {
  // Asked once while `features` stays set: a refused FEAT is stored as empty text, so it is not
  // sent again for each listing.
  if (!connection.features) {
    const FtpReply reply = connection.session->Command("FEAT");
    connection.features = reply.Completion() ? reply.text : std::string();
  }
  return FeatureListOffers(*connection.features, feature);
}

// Chooses between one MLST for a plain name, whose entry goes to find.single, and a streamed MLSD
// or LIST of the folder, filtered by name. Without MLST, "/pub/a.txt" lists "/pub" and keeps
// "a.txt".
void PocoInternetCalls::StartListing(Connection& connection, const std::string& pattern, Find& find) {
  const auto slash = pattern.rfind('/');
  // The root keeps its slash: "/x" gives "/", "a/b/x" gives "a/b", and a bare "x" gives no folder,
  // so the command goes out without an argument.
  const std::string folder = slash == std::string::npos ? "" : (slash == 0 ? "/" : pattern.substr(0, slash));
  std::string name = slash == std::string::npos ? pattern : pattern.substr(slash + 1);
  if (name.empty() || name == "*.*") name.assign(1, '*');
  const bool wildcards = name.find_first_of("*?") != std::string::npos;
  // FEAT announces MLST alone; by the standard that covers MLSD too.
  find.machine = Offers(connection, "MLST");
  if (find.machine && !wildcards) {
    // One command whatever the size of the folder.
    const FtpReply reply = connection.session->Command("MLST " + pattern);
    // No such file is not a failure here: with neither an entry nor a stream set, NextListed
    // reports the end of the listing.
    if (reply.status == 550) return;
    if (!reply.Completion()) throw InternetFailure(kErrorExtendedError, "MLST");
    FindData entry;
    if (ParseMlstReply(reply.text, entry)) {
      // The server may answer with a full path, while callers expect the bare name.
      entry.cFileName = name;
      find.single = std::move(entry);
    }
    return;
  }
  find.pattern = std::make_unique<NamePattern>(name);
  find.parser = ListParser(std::time(nullptr));
  find.receiveSize = kFirstListingBlock;
  find.data = connection.session->OpenDataConnection(
      connection.passive, std::string(find.machine ? "MLSD" : "LIST") + (folder.empty() ? "" : " " + folder));
  find.streaming = true;
}

bool PocoInternetCalls::TakeListed(Find& find, std::string_view line, FindData& entry) const {
  const bool parsed = find.machine ? ParseMlsxLine(line, entry) : find.parser.Parse(line, entry);
  return parsed && entry.cFileName != "." && entry.cFileName != ".." && find.pattern->Matches(entry.cFileName);
}

void PocoInternetCalls::EndListing(Find& find) {
  find.streaming = false;
  CloseQuietly(find.data);
  if (Object* parent = Lookup(find.connection)) {
    if (auto* connection = std::get_if<Connection>(&parent->value)) {
      connection->transfer = NetHandle::Null;
      // After the end of the data the broken-transfer reply is not asked for; before it, the
      // server is still sending and its answer to the close must be taken.
      if (!find.endOfData) connection->session->ReplyAfterBrokenTransfer();
    }
  }
}

// Reads until one line passes TakeListed, alternating between lines already buffered and new
// blocks. A single MLST entry is given out once. The end of the listing is reported as
// kErrorNoMoreFiles, also on later calls, since `streaming` is then false.
void PocoInternetCalls::NextListed(Find& find, FindData& entry) {
  if (find.single) {
    entry = std::move(*find.single);
    find.single.reset();
    return;
  }
  while (find.streaming) {
    std::string_view line;
    const LineSplitter::Result result = find.lines.Next(line);
    if (result == LineSplitter::Result::Line) {
      if (TakeListed(find, line, entry)) return;
      continue;
    }
    if (result == LineSplitter::Result::TooLong) {
      EndListing(find);
      throw InternetFailure(kErrorListingLineTooLong, "listing line too long");
    }
    Connection& connection = Get<Connection>(find.connection);
    if (find.endOfData) {
      // The last line may lack a line break. If it gives an entry, that is returned first and the
      // final reply is left to a later call.
      const bool last = find.lines.Rest(line) && TakeListed(find, line, entry);
      if (last) return;
      find.streaming = false;
      connection.transfer = NetHandle::Null;
      if (!connection.session->FinalReply().Completion()) {
        throw InternetFailure(kErrorExtendedError, "listing refused");
      }
      break;
    }
    std::size_t n = 0;
    try {
      GuardTransfer(connection, find.data, [&] {
        n = ReceiveSome(*connection.session, find.data, find.lines.Room(find.receiveSize), find.receiveSize);
      });
    } catch (...) {
      find.streaming = false;
      connection.transfer = NetHandle::Null;
      throw;
    }
    find.lines.Commit(n);
    if (n == 0) {
      find.endOfData = true;
      CloseQuietly(find.data);
    } else if (n == find.receiveSize && find.receiveSize < kCopyBlock) {
      // Full blocks raise the size from 16 KiB to 32 and then 64 KiB, where it stops.
      find.receiveSize *= 2;
    }
  }
  throw InternetFailure(kErrorNoMoreFiles, "end of listing");
}

NetHandle PocoInternetCalls::FindFirstEntry(NetHandle connectionHandle, const std::string& pattern,
                                           FindData& entry, std::uint32_t /*flags*/) {
  return CallForHandle([&] {
    Connection& connection = FreeConnection(connectionHandle);
    RequireSafe(pattern);
    const NetHandle handle = Add(connectionHandle, Find{});
    Find& find = Get<Find>(handle);
    find.connection = connectionHandle;
    try {
      StartListing(connection, pattern, find);
      // Set only for a streamed listing; an MLST answer is complete and leaves the connection
      // free.
      if (find.streaming) connection.transfer = handle;
      NextListed(find, entry);
    } catch (...) {
      // An empty result also comes this way, so no find handle outlives a search without a first
      // entry.
      CloseObject(handle);
      throw;
    }
    return handle;
  });
}

bool PocoInternetCalls::FindNextEntry(NetHandle findHandle, FindData& entry) {
  return Call([&] { NextListed(Get<Find>(findHandle), entry); });
}

}  // namespace ftp_client::poco
