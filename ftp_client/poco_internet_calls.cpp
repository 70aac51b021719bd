/*
 * Carries out FTP operations for callers that hold handles: it logs in, moves files, changes
 * remote directories and lists them, and reports failures as numeric codes. The work runs inside
 * Call or CallForHandle, so helpers simply throw and the exception ends up in lastError_. Commands
 * go through the connection's FtpControlSession; a transfer also opens a data connection, and its
 * closing reply has to be read before the next command, which is the job of FinishTransfer.
 * Callers open a root, connect under it, then open files or finds. A file left open blocks other
 * commands on its connection until it is closed.
 */
#include "ftp_client/poco_internet_calls.h"

#include <Poco/Net/NetException.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <cstdio>
#include <ctime>

#include "ftp_client/internet_error_codes.h"
#include "diagnostics/failure_kinds.h"
#include "ftp_client/list_parser.h"
#include "ftp_client/local_file.h"

using Poco::Net::SocketAddress;
using Poco::Net::StreamSocket;

namespace {

// Used for ReadFile's buffer, which stays allocated while the file is open, and for listings.
constexpr std::size_t kCopyBlock = 64 * 1024;
// Whole-file transfers move big blocks: fewer system calls, same memory whatever the size.
constexpr std::size_t kWholeFileBlock = 1024 * 1024;
// Handed to PendingReply after a failed send, in place of the normal reply timeout, so a lost
// connection is reported soon.
constexpr std::chrono::milliseconds kReplyAfterBrokenTransfer{2000};

// A name or argument that holds CR, LF or NUL would let a parameter add FTP commands.
void RequireSafe(const std::string& text) {
  // The explicit length 3 is needed: without it the string would end at the NUL, and NUL would not
  // be searched for.
  if (text.find_first_of(std::string("\r\n\0", 3)) != std::string::npos) {
    throw InternetFailure(kErrorInvalidParameter, "CR, LF or NUL in an argument");
  }
}

std::uint16_t PortFromText(const std::string& text) {
  // At most five digits pass, so stoul below can neither overflow nor meet a sign or blank.
  // "65535" is accepted, "70000" gets as far as the range check, and "123456" is refused here.
  if (text.empty() || text.size() > 5 || text.find_first_not_of("0123456789") != std::string::npos) {
    throw InternetFailure(kErrorInvalidParameter, "bad port");
  }
  const unsigned long port = std::stoul(text);
  if (port > 65535) throw InternetFailure(kErrorInvalidParameter, "bad port");
  return static_cast<std::uint16_t>(port);
}

// "host", "host:port", "[v6]:port" or a bare IPv6 address; port 0 means 21.
SocketAddress ResolveServer(const std::string& server, std::uint16_t port) {
  std::string host = server;
  // Brackets set an IPv6 address apart from its port: "[::1]:2121" gives host "::1" and port 2121,
  // while "[::1]" keeps the port passed in. Anything but a colon after the bracket is refused.
  if (!server.empty() && server.front() == '[') {
    const auto close = server.find(']');
    if (close == std::string::npos) throw InternetFailure(kErrorInvalidParameter, "bad server");
    host = server.substr(1, close - 1);
    const std::string after = server.substr(close + 1);
    if (!after.empty()) {
      if (after.front() != ':') throw InternetFailure(kErrorInvalidParameter, "bad server");
      port = PortFromText(after.substr(1));
    }
  } else if (const auto colon = server.find(':');
             colon != std::string::npos && server.find(':', colon + 1) == std::string::npos) {
    // Reached only with exactly one colon, so "host:2121" is split here, while "::1" has more than
    // one and stays whole as an address. A port in the text replaces the parameter, and "host:"
    // fails because its port is empty.
    host = server.substr(0, colon);
    port = PortFromText(server.substr(colon + 1));
  }
  if (host.empty()) throw InternetFailure(kErrorNameNotResolved, "empty server name");
  return SocketAddress(host, port == 0 ? 21 : port);
}

// Only the low two bits of the flags hold the transfer type, so other flags may be set without
// changing the answer.
bool IsAscii(std::uint32_t flags) { return (flags & 3u) == kTransferTypeAscii; }

// Maps an errno value to this layer's codes; whatever is not listed counts as access denied.
std::uint32_t LocalFileError(int error) {
  switch (error) {
    case ENOENT: return kErrorFileNotFound;
    case ENOTDIR: return kErrorPathNotFound;
    case EEXIST: return kErrorFileExists;
    default: return kErrorAccessDenied;
  }
}

// Sends everything or throws. sendBytes may take only part of the data, so the loop moves on by
// what was really sent; each call is limited to 1 MiB, which also keeps the size within an int.
void SendAll(StreamSocket& data, const char* bytes, std::size_t size) {
  while (size > 0) {
    const int sent = data.sendBytes(bytes, static_cast<int>(std::min<std::size_t>(size, 1 << 20)));
    if (sent <= 0) throw InternetFailure(kErrorConnectionAborted, "data connection closed");
    bytes += sent;
    size -= static_cast<std::size_t>(sent);
  }
}

// Streams the local file until Read returns 0. Read failures are turned into InternetFailure here
// so that Call can report their code; send failures pass through as they are.
void SendWholeFile(StreamSocket& data, LocalFile& local) {
  std::vector<char> block(kWholeFileBlock);
  for (;;) {
    std::size_t n = 0;
    try {
      n = local.Read(block.data(), block.size());
    } catch (const Lib_Tools_Data_Upload::Failure&) {
      throw InternetFailure(kErrorAccessDenied, "local file read");
    }
    if (n == 0) return;
    SendAll(data, block.data(), n);
  }
}

}  // namespace

std::shared_ptr<InternetCalls> MakePocoInternetCalls() { return std::make_shared<PocoInternetCalls>(); }

// Ignoring SIGPIPE applies to the whole process, not just to this object.
PocoInternetCalls::PocoInternetCalls(const InternetTimeouts& timeouts) : timeouts_(timeouts) {
  // A peer that closes a connection must give us an error code, not end the process.
  std::signal(SIGPIPE, SIG_IGN);
}

PocoInternetCalls::~PocoInternetCalls() = default;

// Runs the body and turns whatever standard or Poco exception leaves it into lastError_ and false.
// A success leaves lastError_ as it was, so the code means something only right after a failed
// call. The order of the handlers matters: Poco's network exceptions derive from
// Poco::IOException, so the name and refusal cases must come before it, or they would all read as
// an aborted connection.
template <class Body>
bool PocoInternetCalls::Call(Body&& body) {
  try {
    body();
    return true;
  } catch (const InternetFailure& failure) {
    lastError_ = failure.Code();
  } catch (const Poco::TimeoutException&) {
    lastError_ = kErrorTimeout;
  } catch (const Poco::Net::HostNotFoundException&) {
    lastError_ = kErrorNameNotResolved;
  } catch (const Poco::Net::NoAddressFoundException&) {
    lastError_ = kErrorNameNotResolved;
  } catch (const Poco::Net::DNSException&) {
    lastError_ = kErrorNameNotResolved;
  } catch (const Poco::Net::ConnectionRefusedException&) {
    lastError_ = kErrorCannotConnect;
  } catch (const Poco::IOException&) {
    lastError_ = kErrorConnectionAborted;
  } catch (const std::exception&) {
    lastError_ = kErrorInternalError;
  }
  return false;
}

// The handle stays Null when the body throws, so callers test for Null and then ask for the last
// error.
template <class Body>
NetHandle PocoInternetCalls::CallForHandle(Body&& body) {
  NetHandle handle = NetHandle::Null;
  Call([&] { handle = body(); });
  return handle;
}

// Ids only count upwards, so the number of a closed handle is not given to a later object and a
// stale handle is refused by Get.
NetHandle PocoInternetCalls::Add(NetHandle parent, decltype(Object::value) value) {
  const std::uintptr_t id = nextHandle_++;
  objects_.emplace(id, Object{parent, std::move(value)});
  return static_cast<NetHandle>(id);
}

// Fails with the same code for an unknown handle and for one of another kind. The reference points
// into a std::map node, so it survives adding or erasing other objects, but not erasing its own.
template <class T>
T& PocoInternetCalls::Get(NetHandle handle) {
  const auto found = objects_.find(static_cast<std::uintptr_t>(handle));
  if (found == objects_.end()) throw InternetFailure(kErrorInvalidHandle, "invalid handle");
  T* object = std::get_if<T>(&found->second.value);
  if (object == nullptr) throw InternetFailure(kErrorInvalidHandle, "wrong kind of handle");
  return *object;
}

// The control connection carries one exchange at a time: while a file is open its closing reply is
// still due, and another command would read that reply as its own.
PocoInternetCalls::Connection& PocoInternetCalls::FreeConnection(NetHandle handle) {
  Connection& connection = Get<Connection>(handle);
  if (connection.openFile != NetHandle::Null) {
    throw InternetFailure(kErrorTransferInProgress, "transfer in progress");
  }
  return connection;
}

FtpReply PocoInternetCalls::Expect(Connection& connection, const std::string& command,
                                   bool intermediateOk) {
  // Command returns negative replies as well; they become exceptions here, so callers can go
  // straight on after an Expect.
  const FtpReply reply = connection.session->Command(command);
  if (!(reply.Completion() || (intermediateOk && reply.Intermediate()))) {
    throw InternetFailure(kErrorExtendedError, "negative reply");
  }
  return reply;
}

bool PocoInternetCalls::CheckNetwork() {
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return false;
  bool up = false;
  // One interface that is up is enough, and the loop stops at the first.
  for (ifaddrs* i = list; i != nullptr && !up; i = i->ifa_next) up = (i->ifa_flags & IFF_UP) != 0;
  freeifaddrs(list);
  if (!up) lastError_ = kErrorDisconnected;
  return up;
}

NetHandle PocoInternetCalls::OpenRoot(const std::string& /*agent*/) {
  return Add(NetHandle::Null, Root{});
}

NetHandle PocoInternetCalls::Connect(NetHandle root, const std::string& server,
                                          std::uint16_t port, const std::string& user,
                                          const std::string& password, std::uint32_t flags) {
  return CallForHandle([&] {
    // Called only for its check: it throws unless the handle is an open root.
    Get<Root>(root);
    RequireSafe(server);
    RequireSafe(user);
    RequireSafe(password);
    // Resolved outside the inner try, so a name that cannot be found keeps its own error code
    // instead of becoming "cannot connect".
    const SocketAddress address = ResolveServer(server, port);
    Connection connection;
    connection.passive = (flags & kFlagPassive) != 0;
    try {
      // The callback stores reply texts in this object for LastResponseText, so a session must not
      // outlive the object that made it.
      connection.session = FtpControlSession::Open(
          address, timeouts_, [this](const FtpReply& reply) { lastResponse_ = reply.text; });
    } catch (const Poco::TimeoutException&) {
      throw InternetFailure(kErrorTimeout, "connect timed out");
    } catch (const InternetFailure&) {
      throw;
    } catch (const Poco::Exception&) {
      throw InternetFailure(kErrorCannotConnect, "cannot connect");
    }
    // A server may accept the user name alone: a completion reply (230) ends the login, and an
    // intermediate one (331) asks for the password, whose reply must then be a completion.
    const FtpReply userReply = Expect(connection, "USER " + user, true);
    if (userReply.Intermediate()) Expect(connection, "PASS " + password);
    // The connection enters the table only once logged in, so a refused login leaves no handle
    // behind.
    return Add(root, std::move(connection));
  });
}

// Closes an object with everything below it, and ignores an unknown handle. Files reached this
// way, through their connection, are dropped without FinishTransfer, so the outcome of their
// transfer is not reported; close a file by its own handle to learn it.
void PocoInternetCalls::CloseObject(NetHandle handle) {
  const auto found = objects_.find(static_cast<std::uintptr_t>(handle));
  if (found == objects_.end()) return;
  // Children first: connections of a root, files and finds of a connection.
  std::vector<NetHandle> children;
  // The ids are gathered first because the recursive calls erase from the map being walked. The
  // iterator found stays valid, since erasing other std::map entries does not touch it.
  for (const auto& [id, object] : objects_) {
    if (object.parent == handle) children.push_back(static_cast<NetHandle>(id));
  }
  for (const NetHandle child : children) CloseObject(child);
  if (auto* connection = std::get_if<Connection>(&found->second.value)) {
    connection->session->Quit();
  }
  objects_.erase(static_cast<std::uintptr_t>(handle));
}

bool PocoInternetCalls::CloseHandle(NetHandle handle) {
  return Call([&] {
    const auto found = objects_.find(static_cast<std::uintptr_t>(handle));
    if (found == objects_.end()) throw InternetFailure(kErrorInvalidHandle, "invalid handle");
    // A file is closed differently from other objects, because only now does the server say
    // whether the transfer succeeded. A false result here can therefore mean that data written
    // earlier was not accepted.
    if (auto* file = std::get_if<RemoteFile>(&found->second.value)) {
      Connection& connection = Get<Connection>(file->connection);
      // The connection is freed and the handle erased before FinishTransfer, which may throw;
      // whatever the outcome, the handle is gone. The file is moved out first because erasing
      // destroys the table's copy.
      connection.openFile = NetHandle::Null;
      RemoteFile closing = std::move(*file);
      objects_.erase(found);
      if (!FinishTransfer(connection, closing)) throw InternetFailure(kErrorExtendedError, "transfer refused");
      return;
    }
    CloseObject(handle);
  });
}

bool PocoInternetCalls::FinishTransfer(Connection& connection, RemoteFile& file) {
  try {
    // When uploading, closing the sending side is what marks the end of the file, so it must come
    // before waiting for the reply. A download has nothing to signal.
    if (file.writing) file.data.shutdownSend();
  } catch (...) {
    // The server may have closed its side already; its reply tells what happened.
  }
  file.data.close();
  // Reads the reply that ends the transfer, such as 226. Skipping it would leave the next command
  // reading this one's answer.
  return connection.session->ReadReply(timeouts_.reply).Completion();
}

std::string PocoInternetCalls::ErrorMessageText(std::uint32_t code) { return InternetErrorText(code); }

NetHandle PocoInternetCalls::OpenFile(NetHandle connectionHandle, const std::string& name,
                                           std::uint32_t access, std::uint32_t flags) {
  return CallForHandle([&] {
    Connection& connection = FreeConnection(connectionHandle);
    RequireSafe(name);
    // Access must be exactly one of the two values; a combination of read and write is refused.
    const bool writing = access == kGenericWrite;
    if (!writing && access != kGenericRead) throw InternetFailure(kErrorInvalidParameter, "access");
    // The type must be set before STOR or RETR goes out, as it governs the transfer that follows.
    connection.session->SetTransferType(IsAscii(flags));
    RemoteFile file;
    file.connection = connectionHandle;
    file.writing = writing;
    file.data = connection.session->OpenDataConnection(connection.passive,
                                                       (writing ? "STOR " : "RETR ") + name);
    const NetHandle handle = Add(connectionHandle, std::move(file));
    // Marked busy only after the data connection is open and the handle exists, so a failed open
    // leaves the connection free.
    connection.openFile = handle;
    return handle;
  });
}

bool PocoInternetCalls::WriteFile(NetHandle fileHandle, const char* data, std::uint32_t size,
                                  std::uint32_t& written) {
  // All or nothing for the caller: it stays 0 when sending fails, even if part of the data already
  // left.
  written = 0;
  return Call([&] {
    RemoteFile& file = Get<RemoteFile>(fileHandle);
    if (!file.writing) throw InternetFailure(kErrorInvalidHandle, "file open for reading");
    try {
      SendAll(file.data, data, size);
    } catch (...) {
      // A server that gives up mid-transfer usually says why on the control connection.
      Connection& connection = Get<Connection>(file.connection);
      const FtpReply reply = connection.session->PendingReply(kReplyAfterBrokenTransfer);
      if (reply.Negative()) throw InternetFailure(kErrorExtendedError, "server refused the data");
      throw;
    }
    written = size;
  });
}

bool PocoInternetCalls::ReadFile(NetHandle fileHandle, char* buffer, std::uint32_t size,
                                 std::uint32_t& read) {
  // On success it may be less than the size asked for, and 0 means the end of the file; on failure
  // it holds what was copied before the error.
  read = 0;
  return Call([&] {
    RemoteFile& file = Get<RemoteFile>(fileHandle);
    if (file.writing) throw InternetFailure(kErrorInvalidHandle, "file open for writing");
    // Fills the caller's buffer from as many receives as it takes. With a full 65536-byte block
    // received, a request for 100 bytes copies 100 and leaves 65436 for the next calls without
    // touching the socket.
    while (read < size) {
      if (file.begin == file.end) {
        // Remembered, so that later calls return 0 bytes without receiving again on a finished
        // connection.
        if (file.endOfData) return;
        file.buffer.resize(kCopyBlock);
        file.begin = 0;
        file.end = static_cast<std::size_t>(std::max(0, file.data.receiveBytes(file.buffer.data(),
                                                                               static_cast<int>(kCopyBlock))));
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

bool PocoInternetCalls::PutFile(NetHandle connectionHandle, const std::string& localFile,
                                const std::string& remoteFile, std::uint32_t flags) {
  return Call([&] {
    Connection& connection = FreeConnection(connectionHandle);
    RequireSafe(remoteFile);
    LocalFile local;
    try {
      // Opened before anything is sent, so a missing local file does not leave an empty file on
      // the server.
      local.OpenForReading(localFile);
    } catch (const Lib_Tools_Data_Upload::Failure& failure) {
      throw InternetFailure(failure.Number() == static_cast<std::int32_t>(Lib_Tools_Data_Upload::FailureKind::FileNotFound)
                                ? kErrorFileNotFound
                                : kErrorAccessDenied,
                            "local file");
    }
    connection.session->SetTransferType(IsAscii(flags));
    // This file never enters the handle table and openFile is not set, because the whole transfer
    // starts and ends within this call.
    RemoteFile file;
    file.writing = true;
    file.data = connection.session->OpenDataConnection(connection.passive, "STOR " + remoteFile);
    try {
      SendWholeFile(file.data, local);
    } catch (...) {
      const FtpReply reply = connection.session->PendingReply(kReplyAfterBrokenTransfer);
      if (reply.Negative()) throw InternetFailure(kErrorExtendedError, "server refused the data");
      throw;
    }
    if (!FinishTransfer(connection, file)) throw InternetFailure(kErrorExtendedError, "transfer refused");
  });
}

bool PocoInternetCalls::GetFile(NetHandle connectionHandle, const std::string& remoteFile,
                                const std::string& localFile, bool failIfExists,
                                std::uint32_t /*attributes*/, std::uint32_t flags) {
  // Doubles as the cleanup flag: while it holds a name, a temporary file may exist and is deleted
  // at the end. It lives outside the body so that it is still there after an exception.
  std::string temporary;
  const bool ok = Call([&] {
    Connection& connection = FreeConnection(connectionHandle);
    RequireSafe(remoteFile);
    if (failIfExists && ::access(localFile.c_str(), F_OK) == 0) {
      throw InternetFailure(kErrorFileExists, "local file exists");
    }
    // Written beside the target and renamed over it only once the server confirmed the
    // transfer, so a failed download never leaves a damaged file under the target name.
    temporary = localFile + ".XXXXXX";
    // mkstemp replaces the six X characters in place, so the string then names the file really
    // created.
    const int fd = mkstemp(temporary.data());
    if (fd < 0) {
      // Saved at once, before another call can change errno. ENOENT here means that the target's
      // folder is missing, hence the path code.
      const int error = errno;
      temporary.clear();
      throw InternetFailure(error == ENOENT ? kErrorPathNotFound : LocalFileError(error), "local file");
    }
    // From here the stream owns the descriptor, and fclose closes both.
    std::FILE* out = fdopen(fd, "wb");
    if (out == nullptr) {
      ::close(fd);
      throw InternetFailure(kErrorAccessDenied, "local file");
    }
    bool written = true;
    try {
      connection.session->SetTransferType(IsAscii(flags));
      RemoteFile file;
      file.data = connection.session->OpenDataConnection(connection.passive, "RETR " + remoteFile);
      std::vector<char> block(kWholeFileBlock);
      for (;;) {
        const int n = file.data.receiveBytes(block.data(), static_cast<int>(block.size()));
        if (n <= 0) break;
        // After a failed local write the loop goes on receiving without writing, so the transfer
        // still ends normally and its reply is read; the write error is reported afterwards.
        written = written && std::fwrite(block.data(), 1, static_cast<std::size_t>(n), out) ==
                                 static_cast<std::size_t>(n);
      }
      file.endOfData = true;
      if (!FinishTransfer(connection, file)) throw InternetFailure(kErrorExtendedError, "transfer refused");
    } catch (...) {
      std::fclose(out);
      throw;
    }
    // fclose stands first so that it runs even after a failed write. It also flushes the last
    // buffered bytes, so a full disk may only show up here.
    written = std::fclose(out) == 0 && written;
    if (!written) throw InternetFailure(kErrorAccessDenied, "local file write");
    // The umask can only be read by setting it, so it is set to 0 and put straight back. mkstemp
    // creates files for the owner alone; this gives the usual rights, for example 0666 with mask
    // 022 becomes 0644.
    const mode_t mask = umask(0);
    umask(mask);
    ::chmod(temporary.c_str(), 0666 & ~mask);
    if (std::rename(temporary.c_str(), localFile.c_str()) != 0) {
      throw InternetFailure(LocalFileError(errno), "local file rename");
    }
    // The temporary name no longer exists after the rename, so there is nothing left to delete.
    temporary.clear();
  });
  if (!temporary.empty()) ::unlink(temporary.c_str());
  return ok;
}

bool PocoInternetCalls::RenameFile(NetHandle connectionHandle, const std::string& existing,
                                   const std::string& newName) {
  return Call([&] {
    Connection& connection = FreeConnection(connectionHandle);
    RequireSafe(existing);
    RequireSafe(newName);
    // RNFR must end in an intermediate reply (350), and RNTO must follow it directly. Expect also
    // lets a completion through, hence the extra check.
    const FtpReply from = Expect(connection, "RNFR " + existing, true);
    if (!from.Intermediate()) throw InternetFailure(kErrorExtendedError, "RNFR");
    Expect(connection, "RNTO " + newName);
  });
}

bool PocoInternetCalls::CreateDirectory(NetHandle connectionHandle, const std::string& directory) {
  return Call([&] {
    RequireSafe(directory);
    Expect(FreeConnection(connectionHandle), "MKD " + directory);
  });
}

bool PocoInternetCalls::RemoveDirectory(NetHandle connectionHandle, const std::string& directory) {
  return Call([&] {
    RequireSafe(directory);
    Expect(FreeConnection(connectionHandle), "RMD " + directory);
  });
}

bool PocoInternetCalls::DeleteFile(NetHandle connectionHandle, const std::string& file) {
  return Call([&] {
    RequireSafe(file);
    Expect(FreeConnection(connectionHandle), "DELE " + file);
  });
}

bool PocoInternetCalls::GetCurrentDirectory(NetHandle connectionHandle, std::string& directory) {
  return Call([&] {
    const FtpReply reply = Expect(FreeConnection(connectionHandle), "PWD");
    // 257 "<path>" with "" standing for one quote inside the path (RFC 959, appendix II).
    const auto open = reply.text.find('"');
    if (open == std::string::npos) throw InternetFailure(kErrorExtendedError, "PWD reply");
    std::string path;
    // For the reply text 257 "/a""b" the doubled quote adds one quote and is skipped as a pair,
    // the next single quote ends the path, and the result is /a"b. The caller's string is set only
    // at that closing quote.
    for (auto i = open + 1; i < reply.text.size(); ++i) {
      if (reply.text[i] == '"') {
        if (i + 1 < reply.text.size() && reply.text[i + 1] == '"') {
          path.push_back('"');
          ++i;
          continue;
        }
        directory = path;
        return;
      }
      path.push_back(reply.text[i]);
    }
    throw InternetFailure(kErrorExtendedError, "PWD reply");
  });
}

bool PocoInternetCalls::SetCurrentDirectory(NetHandle connectionHandle, const std::string& directory) {
  return Call([&] {
    RequireSafe(directory);
    Expect(FreeConnection(connectionHandle), "CWD " + directory);
  });
}

// Asks FEAT once per connection and searches the kept reply. A refusal is kept as an empty text,
// so the server is not asked again and no feature is found.
bool PocoInternetCalls::Offers(Connection& connection, const std::string& feature) {
  if (!connection.features) {
    const FtpReply reply = connection.session->Command("FEAT");
    connection.features = reply.Completion() ? reply.text : std::string();
  }
  // FEAT lists one feature a line, each line starting with a blank (RFC 2389).
  std::size_t at = 0;
  const std::string& text = *connection.features;
  while ((at = text.find('\n', at)) != std::string::npos) {
    ++at;
    const auto first = text.find_first_not_of(' ', at);
    // Starting after the first line break skips the status line, and lines without a leading
    // blank, such as the closing "211 End", are passed over.
    if (first == std::string::npos || first == at) continue;
    // The name must be followed by a blank, a line end or the end of the text: " MLST
    // type*;size*;" matches MLST, but " MLSTX" does not.
    if (text.compare(first, feature.size(), feature) == 0 &&
        (first + feature.size() == text.size() || text[first + feature.size()] == ' ' ||
         text[first + feature.size()] == '\r' || text[first + feature.size()] == '\n')) {
      return true;
    }
  }
  return false;
}

// Runs a listing command to its end and returns its lines without line ends, leaving out empty
// ones. The connection is free again on return.
std::vector<std::string> PocoInternetCalls::ReadListing(Connection& connection, const std::string& command) {
  RemoteFile file;
  std::string all;
  file.data = connection.session->OpenDataConnection(connection.passive, command);
  std::vector<char> block(kCopyBlock);
  for (;;) {
    const int n = file.data.receiveBytes(block.data(), static_cast<int>(block.size()));
    if (n <= 0) break;
    all.append(block.data(), static_cast<std::size_t>(n));
  }
  file.endOfData = true;
  if (!FinishTransfer(connection, file)) throw InternetFailure(kErrorExtendedError, "listing refused");
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < all.size()) {
    // A last line without a line break still counts: "a\r\nb" gives "a" and "b".
    auto end = all.find('\n', start);
    if (end == std::string::npos) end = all.size();
    std::string line = all.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty()) lines.push_back(std::move(line));
    start = end + 1;
  }
  return lines;
}

// Finds the entries for a path whose last part may hold * or ?. It asks for a single entry with
// MLST where possible, otherwise lists the folder with MLSD or LIST and filters by name. An empty
// result means no match, not an error.
std::vector<FindData> PocoInternetCalls::ListMatching(Connection& connection, const std::string& pattern) {
  const auto slash = pattern.rfind('/');
  const std::string folder = slash == std::string::npos ? "" : (slash == 0 ? "/" : pattern.substr(0, slash));
  std::string name = slash == std::string::npos ? pattern : pattern.substr(slash + 1);
  if (name.empty() || name == "*.*") name.assign(1, '*');
  const bool wildcards = name.find_first_of("*?") != std::string::npos;
  // A server that supports MLSD announces it under MLST in its FEAT reply, so one check covers
  // both commands.
  const bool machineListing = Offers(connection, "MLST");
  std::vector<FindData> entries;
  if (machineListing && !wildcards) {
    // One command whatever the size of the folder.
    const FtpReply reply = connection.session->Command("MLST " + pattern);
    // 550 is taken as "no such entry", which is an ordinary answer to a search.
    if (reply.status == 550) return entries;
    if (!reply.Completion()) throw InternetFailure(kErrorExtendedError, "MLST");
    std::size_t at = 0;
    while ((at = reply.text.find('\n', at)) != std::string::npos) {
      ++at;
      const auto end = std::min(reply.text.find('\n', at), reply.text.size());
      std::string line = reply.text.substr(at, end - at);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      // In an MLST reply the entry's line starts with a blank, which sets it apart from the status
      // lines; the blank is removed before parsing.
      if (line.empty() || line.front() != ' ') continue;
      if (auto entry = ParseMlsxLine(std::string_view(line).substr(1))) {
        // The server may answer with a full path, so the name asked for is used, as a folder
        // listing would give it.
        entry->cFileName = name;
        entries.push_back(std::move(*entry));
        break;
      }
    }
    return entries;
  }
  const auto lines = ReadListing(connection, std::string(machineListing ? "MLSD" : "LIST") +
                                                 (folder.empty() ? "" : " " + folder));
  // Taken once, so that all LIST lines are parsed against the same moment.
  const std::time_t now = std::time(nullptr);
  for (const auto& line : lines) {
    auto entry = machineListing ? ParseMlsxLine(line) : ParseListLine(line, now);
    // Lines that give no entry are skipped, and so are the folder itself and its parent, which "*"
    // would otherwise match.
    if (!entry || entry->cFileName == "." || entry->cFileName == "..") continue;
    if (MatchesPattern(entry->cFileName, name)) entries.push_back(std::move(*entry));
  }
  return entries;
}

NetHandle PocoInternetCalls::FindFirstFile(NetHandle connectionHandle, const std::string& pattern,
                                                FindData& entry, std::uint32_t /*flags*/) {
  return CallForHandle([&] {
    Connection& connection = FreeConnection(connectionHandle);
    RequireSafe(pattern);
    Find find;
    // The whole listing is fetched now, so a find keeps no data connection open and FindNextFile
    // works from memory; other commands may run between its calls.
    find.entries = ListMatching(connection, pattern);
    if (find.entries.empty()) throw InternetFailure(kErrorNoMoreFiles, "no match");
    entry = find.entries.front();
    // Entry 0 has just been returned, so FindNextFile goes on with entry 1.
    find.next = 1;
    return Add(connectionHandle, std::move(find));
  });
}

bool PocoInternetCalls::FindNextFile(NetHandle findHandle, FindData& entry) {
  return Call([&] {
    Find& find = Get<Find>(findHandle);
    // The end is reported as a failure with its own code, which callers must tell apart from real
    // errors.
    if (find.next >= find.entries.size()) throw InternetFailure(kErrorNoMoreFiles, "end of listing");
    entry = find.entries[find.next++];
  });
}
