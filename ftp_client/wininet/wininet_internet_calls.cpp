/*
 * Carries out the layer's FTP calls with WinINet, turning its handles, texts, times and listing
 * entries into the layer's own types. Connecting, transfers, folder commands and listings run
 * through Guarded, which refuses unsafe names, interrupted jobs and spent deadlines before WinINet
 * is touched. Control runs from OpenRoot to Connect, then to files or listings opened on that
 * connection, and CloseHandle ends each. A failure returns false or a null handle and leaves its
 * code in lastError_, while the server's own words are fetched separately by LastResponseText. The
 * files_ set remembers which handles came from OpenFile, because closing one of those also has to
 * check the server's final reply.
 */
#include "ftp_client/wininet/wininet_internet_calls.h"
#include "ftp_client/wininet/wininet_backend.h"

#include <windows.h>
#include <wininet.h>

#include <algorithm>
#include <vector>

#include "diagnostics/platform_text.h"
#include "diagnostics/platform_text_win32.h"
#include "ftp_client/layer/argument_checks.h"
#include "ftp_client/layer/internet_error_codes.h"
#include "ftp_client/layer/local_transfer.h"
#include "ftp_client/parse/server_address.h"
#include "ftp_client/parse/size_reply.h"
#include "local_files/replacement_file.h"

namespace ftp_client::wininet {

using namespace layer;
using namespace parse;

using diagnostics::FromSystemCodePage;
using diagnostics::ToSystemCodePage;
using diagnostics::WideFromUtf8;
using local_files::ReplacementFile;

// The flags the class stores are the library's own.
static_assert(kTransferTypeAscii == FTP_TRANSFER_TYPE_ASCII);
// Flags and access values reach calls such as FtpOpenFileA untranslated, so a value that differed
// would silently ask for something else; the build stops instead.
static_assert(kTransferTypeBinary == FTP_TRANSFER_TYPE_BINARY);
static_assert(kFlagPassive == INTERNET_FLAG_PASSIVE);
static_assert(kFlagReload == INTERNET_FLAG_RELOAD);
static_assert(kGenericRead == GENERIC_READ);
static_assert(kGenericWrite == GENERIC_WRITE);
// lastError_ holds GetLastError values and the layer's constants side by side, so both must use
// the same numbers for callers to compare against one set.
static_assert(kErrorExtendedError == ERROR_INTERNET_EXTENDED_ERROR);
static_assert(kErrorNoMoreFiles == ERROR_NO_MORE_FILES);

namespace {

HINTERNET Native(NetHandle handle) { return reinterpret_cast<HINTERNET>(static_cast<std::uintptr_t>(handle)); }
NetHandle Ours(HINTERNET handle) { return static_cast<NetHandle>(reinterpret_cast<std::uintptr_t>(handle)); }

void SetTimeout(HINTERNET handle, DWORD option, std::chrono::milliseconds wait) {
  // The wait is raised to at least 1 ms, so time that runs out between the deadline check and this
  // line gives a very short wait, not a zero: 0 becomes 1, 5000 stays 5000.
  DWORD ms = static_cast<DWORD>(std::max<std::int64_t>(1, wait.count()));
  InternetSetOptionA(handle, option, &ms, sizeof ms);
}

// The library's texts end their lines with CR LF; ours join lines with LF and end bare.
std::string AsOurText(std::string text) {
  // Carriage returns go wherever they stand, then line feeds and spaces at the end only: "230
  // Hello\r\n" becomes "230 Hello", and the inner line feeds of a multi-line reply stay.
  text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return FromSystemCodePage(text);
}

FileTime TimeOf(const FILETIME& time) { return {time.dwLowDateTime, time.dwHighDateTime}; }

// The size stays in two halves as WinINet gives it: high 1 and low 0 mean 4294967296 bytes.
FindData EntryOf(const WIN32_FIND_DATAA& data) {
  FindData entry;
  entry.dwFileAttributes = data.dwFileAttributes;
  entry.ftCreationTime = TimeOf(data.ftCreationTime);
  entry.ftLastAccessTime = TimeOf(data.ftLastAccessTime);
  entry.ftLastWriteTime = TimeOf(data.ftLastWriteTime);
  entry.nFileSizeHigh = data.nFileSizeHigh;
  entry.nFileSizeLow = data.nFileSizeLow;
  // The length is bounded by the array, so a name that fills it without a terminator is not read
  // past its end.
  entry.cFileName = FromSystemCodePage(std::string(data.cFileName, strnlen(data.cFileName, MAX_PATH)));
  return entry;
}

}  // namespace

std::shared_ptr<InternetCalls> MakeWinInetInternetCalls(const InternetTimeouts& timeouts) {
  return std::make_shared<WinInetInternetCalls>(timeouts);
}

// The common gate for calls into WinINet: arguments, interruption and deadline are checked in that
// order, then the handle's timeouts are set, then `call` runs once. A refusal in the checks means
// `call` never ran, so whatever it would have assigned keeps the caller's initial value. The
// pointers in `texts` are dereferenced unchecked and must not be null. `call` must report failure
// as false with the thread's last error still set.
template <class Call>
bool WinInetInternetCalls::Guarded(NetHandle handle, std::initializer_list<const std::string*> texts, Call&& call) {
  for (const std::string* text : texts) {
    if (IsUnsafeArgument(*text)) {
      lastError_ = kErrorInvalidParameter;
      return false;
    }
  }
  if (interrupt_ != nullptr && interrupt_->load()) {
    lastError_ = kErrorOperationCancelled;
    return false;
  }
  const SteadyTime end = WaitEnd(timeouts_.reply, deadline_);
  // Checked ahead of the call because SetTimeout turns no time left into 1 ms, and the call would
  // still start.
  if (TimeLeft(end).count() == 0) {
    lastError_ = kErrorTimeout;
    return false;
  }
  if (handle != NetHandle::Null) {
    // Each wait of this call ends by the job's deadline at the latest.
    const HINTERNET h = Native(handle);
    SetTimeout(h, INTERNET_OPTION_CONNECT_TIMEOUT, TimeLeft(WaitEnd(timeouts_.connect, deadline_)));
    // The timeouts are set again for each call, since the time left shrinks: with a 30 s reply
    // timeout and 10 s to the deadline, this call gets about 10 s.
    SetTimeout(h, INTERNET_OPTION_RECEIVE_TIMEOUT, TimeLeft(end));
    SetTimeout(h, INTERNET_OPTION_SEND_TIMEOUT, TimeLeft(end));
    SetTimeout(h, INTERNET_OPTION_DATA_RECEIVE_TIMEOUT, TimeLeft(WaitEnd(timeouts_.data, deadline_)));
    SetTimeout(h, INTERNET_OPTION_DATA_SEND_TIMEOUT, TimeLeft(WaitEnd(timeouts_.data, deadline_)));
  }
  if (call()) return true;
  // Read straight after the call, before another system call can overwrite the thread's error.
  lastError_ = GetLastError();
  return false;
}

// InternetAttemptConnect returns its error code directly, so GetLastError is not consulted here.
bool WinInetInternetCalls::CheckNetwork() {
  const DWORD result = InternetAttemptConnect(0);
  if (result != ERROR_SUCCESS) lastError_ = result;
  return result == ERROR_SUCCESS;
}

// PRECONFIG takes the proxy or direct access settings from the system's configuration.
NetHandle WinInetInternetCalls::OpenRoot(const std::string& agent) {
  const HINTERNET root = InternetOpenA(agent.c_str(), INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0);
  if (root == nullptr) lastError_ = GetLastError();
  return Ours(root);
}

NetHandle WinInetInternetCalls::Connect(NetHandle root, const std::string& server, std::uint16_t port,
                                        const std::string& user, const std::string& password,
                                        std::uint32_t flags) {
  if (tls_.required) {
    // Never the clear text instead.
    lastError_ = kErrorTlsUnavailable;
    return NetHandle::Null;
  }
  // Refused before the address is parsed or anything is sent.
  if (proxied_) {
    lastError_ = kErrorInvalidParameter;
    return NetHandle::Null;
  }
  const ParsedServerAddress parsed = ParseServerAddress(server, port);
  if (parsed.problem != ParsedServerAddress::Problem::None) {
    lastError_ = ServerAddressErrorCode(parsed.problem);
    return NetHandle::Null;
  }
  const ServerAddress& address = parsed.address;
  const std::string host = ToSystemCodePage(address.host);
  const std::string name = ToSystemCodePage(user);
  const std::string secret = ToSystemCodePage(password);
  HINTERNET connection = nullptr;
  // The result can be ignored: after a refusal or a failure `connection` is still null and
  // lastError_ is set.
  Guarded(root, {&server, &user, &password}, [&] {
    // Only the passive bit is passed on; others, such as reload, are dropped here.
    connection = InternetConnectA(Native(root), host.c_str(), address.port, name.c_str(), secret.c_str(),
                                  INTERNET_SERVICE_FTP, flags & INTERNET_FLAG_PASSIVE, 0);
    return connection != nullptr;
  });
  return Ours(connection);
}

bool WinInetInternetCalls::CloseHandle(NetHandle handle) {
  // Erased before the close, so that a handle value the system hands out again later is not
  // mistaken for this file.
  const bool file = files_.erase(handle) > 0;
  if (!InternetCloseHandle(Native(handle))) {
    lastError_ = GetLastError();
    return false;
  }
  // Closing ends the remote file; only the server's positive final reply says it arrived.
  if (file && LastReplyCode() / 100 != 2) {
    // A final 226 gives 2 and passes, while 426 or 550 ends here. The handle is already closed by
    // then and must not be closed again.
    lastError_ = kErrorExtendedError;
    return false;
  }
  return true;
}

std::string WinInetInternetCalls::LastResponseText() {
  DWORD error = 0;
  DWORD length = 0;
  // Called without a buffer only to learn the length. A 40-byte reply gets a 41-byte buffer, the
  // extra byte for the terminator; a reply longer than kMaxReplyBytes does not fit, and the second
  // call then fails and yields an empty text.
  InternetGetLastResponseInfoA(&error, nullptr, &length);
  std::vector<char> text(std::min<std::size_t>(length, kMaxReplyBytes) + 1, '\0');
  length = static_cast<DWORD>(text.size());
  if (!InternetGetLastResponseInfoA(&error, text.data(), &length)) return {};
  return AsOurText(std::string(text.data(), strnlen(text.data(), text.size())));
}

std::string WinInetInternetCalls::ErrorMessageText(std::uint32_t code) {
  char text[2048] = {};
  // WinINet's messages live in its own module, not in the system's table. Inserts are ignored
  // because no arguments are supplied for them. On failure the zeroed buffer stays empty, which
  // selects the fallback below.
  FormatMessageA(FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_IGNORE_INSERTS, GetModuleHandleA("wininet.dll"), code,
                 0, text, 256, nullptr);
  const std::string library = AsOurText(text);
  // Codes of our own (and system codes the library has no text for) read from our table.
  return library.empty() ? InternetErrorText(code) : library;
}

NetHandle WinInetInternetCalls::OpenFile(NetHandle connection, const std::string& name, std::uint32_t access,
                                         std::uint32_t flags) {
  const std::string remote = ToSystemCodePage(name);
  HINTERNET file = nullptr;
  Guarded(connection, {&name}, [&] {
    file = FtpOpenFileA(Native(connection), remote.c_str(), access, flags, 0);
    return file != nullptr;
  });
  // Files opened for reading are recorded as well as those for writing, so CloseHandle checks the
  // final reply for both.
  if (file != nullptr) files_.insert(Ours(file));
  return Ours(file);
}

bool WinInetInternetCalls::WriteFile(NetHandle file, const char* data, std::uint32_t size, std::uint32_t& written) {
  DWORD count = 0;
  const bool ok = Guarded(file, {}, [&] { return InternetWriteFile(Native(file), data, size, &count) != FALSE; });
  // Set on failure too; it is 0 when Guarded refused before the write.
  written = count;
  return ok;
}

bool WinInetInternetCalls::ReadFile(NetHandle file, char* buffer, std::uint32_t size, std::uint32_t& read) {
  // The library may hand over less than asked for: fewer bytes mean the end of the file.
  read = 0;
  // Each round passes Guarded again, so an interruption or the deadline takes effect between
  // pieces. With size 100, pieces of 60 and 40 fill the buffer; 60 and then 0 return true with
  // read at 60. If a later round fails, read still counts the bytes already stored.
  while (read < size) {
    DWORD count = 0;
    if (!Guarded(file, {}, [&] { return InternetReadFile(Native(file), buffer + read, size - read, &count) != FALSE; })) {
      return false;
    }
    if (count == 0) break;
    read += count;
  }
  return true;
}

NetHandle WinInetInternetCalls::OpenFileAt(NetHandle connection, const std::string& name, std::uint64_t offset,
                                           std::uint32_t flags) {
  // From offset 0 this is an ordinary open for writing. Any other offset is refused without a
  // command to the server, so the caller must be ready to send the file from the start.
  if (offset == 0) return OpenFile(connection, name, kGenericWrite, flags);
  lastError_ = kErrorExtendedError;
  return NetHandle::Null;
}

bool WinInetInternetCalls::AbortTransfer(NetHandle file) {
  // Leaves the set as in CloseHandle, but the server's final reply is not judged: true means only
  // that the handle was closed.
  files_.erase(file);
  if (InternetCloseHandle(Native(file))) return true;
  lastError_ = GetLastError();
  return false;
}

bool WinInetInternetCalls::PutFile(NetHandle connection, const std::string& localFile, const std::string& remoteFile,
                                   std::uint32_t flags) {
  const std::string local = ToSystemCodePage(localFile);
  const std::string remote = ToSystemCodePage(remoteFile);
  // Only the remote name is checked, as it is the one that goes into an FTP command. The whole
  // upload is one call, so an interruption is noticed before it starts, not during it.
  return Guarded(connection, {&remoteFile}, [&] {
    return FtpPutFileA(Native(connection), local.c_str(), remote.c_str(), flags, 0) != FALSE;
  });
}

bool WinInetInternetCalls::GetFile(NetHandle connection, const std::string& remoteFile, const std::string& localFile,
                                   bool failIfExists, std::uint32_t attributes, std::uint32_t flags) {
  const std::wstring target = WideFromUtf8(localFile);
  // Asked of the final path, because WinINet is only given the temporary one and could not notice
  // the clash. A folder of that name counts as existing too.
  if (failIfExists && GetFileAttributesW(target.c_str()) != INVALID_FILE_ATTRIBUTES) {
    lastError_ = kErrorFileExists;
    return false;
  }
  try {
    ReplacementFile replacement(localFile);
    const std::string temporary = ToSystemCodePage(replacement.Path());
    const std::string remote = ToSystemCodePage(remoteFile);
    if (!Guarded(connection, {&remoteFile}, [&] {
          // FALSE lets the download write over a file already at the temporary path.
          return FtpGetFileA(Native(connection), remote.c_str(), temporary.c_str(), FALSE, attributes, flags, 0) !=
                 FALSE;
        })) {
      return false;
    }
    // Reached only after the whole transfer succeeded, so a broken download is never put in the
    // target's place.
    replacement.PutInPlace();
    return true;
  } catch (const diagnostics::Failure& failure) {
    lastError_ = CodeOfLocalFailure(failure);
    return false;
  }
}

bool WinInetInternetCalls::RemoteFileSize(NetHandle connection, const std::string& name, std::uint64_t& size) {
  const std::string command = "SIZE " + ToSystemCodePage(name);
  if (!Guarded(connection, {&name}, [&] {
        // FALSE says that no data connection is expected: the answer is the reply line itself,
        // read below.
        return FtpCommandA(Native(connection), FALSE, FTP_TRANSFER_TYPE_BINARY, command.c_str(), 0, nullptr) != FALSE;
      })) {
    return false;
  }
  const std::string reply = LastResponseText();
  // "213 1048576" passes and gives 1048576. Another reply code leaves `size` untouched and points
  // the caller to the server's text; a 213 without a readable number is an invalid response
  // instead.
  if (reply.rfind("213 ", 0) != 0) {
    lastError_ = kErrorExtendedError;
    return false;
  }
  const auto told = SizeFromSizeReply(reply);
  if (!told) {
    lastError_ = kErrorInvalidServerResponse;
    return false;
  }
  size = *told;
  return true;
}

bool WinInetInternetCalls::RenameFile(NetHandle connection, const std::string& existing, const std::string& newName) {
  const std::string from = ToSystemCodePage(existing);
  const std::string to = ToSystemCodePage(newName);
  // Both names are checked, since each travels in an FTP command of its own (RNFR, then RNTO).
  return Guarded(connection, {&existing, &newName},
                 [&] { return FtpRenameFileA(Native(connection), from.c_str(), to.c_str()) != FALSE; });
}

bool WinInetInternetCalls::CreateFolder(NetHandle connection, const std::string& directory) {
  const std::string name = ToSystemCodePage(directory);
  return Guarded(connection, {&directory}, [&] { return FtpCreateDirectoryA(Native(connection), name.c_str()) != FALSE; });
}

bool WinInetInternetCalls::RemoveFolder(NetHandle connection, const std::string& directory) {
  const std::string name = ToSystemCodePage(directory);
  return Guarded(connection, {&directory}, [&] { return FtpRemoveDirectoryA(Native(connection), name.c_str()) != FALSE; });
}

bool WinInetInternetCalls::DeleteRemoteFile(NetHandle connection, const std::string& file) {
  const std::string name = ToSystemCodePage(file);
  return Guarded(connection, {&file}, [&] { return FtpDeleteFileA(Native(connection), name.c_str()) != FALSE; });
}

bool WinInetInternetCalls::GetCurrentFolder(NetHandle connection, std::string& directory) {
  char buffer[1024] = {};
  DWORD length = sizeof buffer;
  if (!Guarded(connection, {}, [&] { return FtpGetCurrentDirectoryA(Native(connection), buffer, &length) != FALSE; })) {
    return false;
  }
  directory = FromSystemCodePage(std::string(buffer, strnlen(buffer, sizeof buffer)));
  return true;
}

bool WinInetInternetCalls::SetCurrentFolder(NetHandle connection, const std::string& directory) {
  const std::string name = ToSystemCodePage(directory);
  return Guarded(connection, {&directory},
                 [&] { return FtpSetCurrentDirectoryA(Native(connection), name.c_str()) != FALSE; });
}

NetHandle WinInetInternetCalls::FindFirstEntry(NetHandle connection, const std::string& pattern, FindData& entry,
                                               std::uint32_t flags) {
  const std::string name = ToSystemCodePage(pattern);
  WIN32_FIND_DATAA data{};
  HINTERNET find = nullptr;
  // `entry` is written only on success. When nothing matches, WinINet reports ERROR_NO_MORE_FILES,
  // which lastError_ then holds beside the null handle. The handle is not put in files_, so
  // closing it judges no reply.
  if (Guarded(connection, {&pattern}, [&] {
        find = FtpFindFirstFileA(Native(connection), name.c_str(), &data, flags, 0);
        return find != nullptr;
      })) {
    entry = EntryOf(data);
  }
  return Ours(find);
}

bool WinInetInternetCalls::FindNextEntry(NetHandle find, FindData& entry) {
  WIN32_FIND_DATAA data{};
  // False means either the end of the listing or a failure; only kErrorNoMoreFiles in lastError_
  // marks the end.
  if (!Guarded(find, {}, [&] { return InternetFindNextFileA(Native(find), &data) != FALSE; })) return false;
  entry = EntryOf(data);
  return true;
}

}  // namespace ftp_client::wininet
