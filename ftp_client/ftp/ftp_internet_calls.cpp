// FtpInternetCalls: handles, the error codes of failures, the connection and the commands
// that are one request each. Transfers and listings are in the other ftp_*.cpp files.
#include "ftp_client/ftp/ftp_internet_calls.h"
#include "ftp_client/ftp/ftp_backend.h"

#include <algorithm>

#include "ftp_client/layer/argument_checks.h"
#include "ftp_client/layer/internet_error_codes.h"
#include "ftp_client/layer/small_file.h"
#include "ftp_client/net/sockets.h"
#include "ftp_client/parse/folder_reply.h"
#include "ftp_client/parse/server_address.h"
#include "ftp_client/parse/size_reply.h"

namespace ftp_client::ftp {

using namespace layer;
using namespace parse;

namespace {

// Implicit FTPS's port (IANA's "ftps"; RFC 4217 describes only explicit TLS).
constexpr std::uint16_t kImplicitTlsPort = 990;

}  // namespace

// A line break inside a name would end the command early and make the server read the rest as a
// second command: "DELE a", CR LF, "DELE b" is two deletions. Arguments from outside therefore
// pass through here before they are joined to a command.
void FtpInternetCalls::RequireSafe(const std::string& text) {
  if (IsUnsafeArgument(text)) throw InternetFailure(kErrorInvalidParameter, "CR, LF or NUL in an argument");
}

std::shared_ptr<InternetCalls> MakeFtpInternetCalls(const InternetTimeouts& timeouts) {
  return std::make_shared<FtpInternetCalls>(timeouts);
}

FtpInternetCalls::FtpInternetCalls(const InternetTimeouts& timeouts) {
  // Sessions and channels keep a reference to waits_ and not a copy, so it must outlive each of
  // them.
  waits_.timeouts = timeouts;
  net::PrepareSockets();
}

FtpInternetCalls::~FtpInternetCalls() = default;

// The gate for commands that need the control connection to themselves. During a transfer the next
// reply belongs to that transfer, and a command sent in between would take it for its own.
FtpInternetCalls::Connection& FtpInternetCalls::FreeConnection(NetHandle handle) {
  Connection& connection = handles_.Get<Connection>(handle);
  if (connection.transfer != NetHandle::Null) {
    throw InternetFailure(kErrorTransferInProgress, "transfer in progress");
  }
  return connection;
}

FtpReply FtpInternetCalls::Expect(Connection& connection, const std::string& command,
                                   bool intermediateOk) {
  const FtpReply reply = connection.session->Command(command);
  if (!(reply.Completion() || (intermediateOk && reply.Intermediate()))) {
    // The exception carries no server text: the reply has already reached record_ through the
    // observer that Connect installs.
    throw InternetFailure(kErrorExtendedError, "negative reply");
  }
  return reply;
}

bool FtpInternetCalls::CheckNetwork() {
  const bool up = net::NetworkAvailable();
  // Recorded by hand, since this method does not run inside record_.Call, which the others leave
  // their failures to.
  if (!up) record_.Failed(kErrorDisconnected);
  return up;
}

NetHandle FtpInternetCalls::OpenRoot(const std::string& /*agent*/) {
  return handles_.Add(NetHandle::Null, Root{});
}

NetHandle FtpInternetCalls::Connect(NetHandle root, const std::string& server, std::uint16_t port,
                                     const std::string& user, const std::string& password,
                                     std::uint32_t flags) {
  return record_.CallForHandle([&] {
    handles_.Get<Root>(root);
    RequireSafe(server);
    RequireSafe(user);
    RequireSafe(password);
    const bool implicitTls = tls_.required && tls_.implicit;
    const ParsedServerAddress parsed =
        implicitTls ? ParseServerAddress(server, port, kImplicitTlsPort) : ParseServerAddress(server, port);
    if (parsed.problem != ParsedServerAddress::Problem::None) {
      throw InternetFailure(ServerAddressErrorCode(parsed.problem), "unusable server text");
    }
    const ServerAddress& named = parsed.address;
    // The server's connection back to us cannot come through a proxy.
    if (!route_.Direct() && (flags & kFlagPassive) == 0) {
      throw InternetFailure(kErrorInvalidParameter, "active mode through a proxy");
    }
    // Shares ownership of the TLS client with the cache, so a later change of settings can replace
    // the cached client without taking it from this connection. Until the last line it is a local:
    // a failure on the way destroys it, closing the control channel without QUIT.
    Connection connection;
    // An unreadable file of trusted certificates stops us before we connect.
    if (tls_.required) connection.tls = TlsClientInForce();
    connection.passive = (flags & kFlagPassive) != 0;
    // Whether the host is an IP address, and which, is decided once: the address connected to
    // is the one the certificate must name ("127.1" and "0177.0.0.1" are read as 127.0.0.1).
    const std::optional<net::Endpoint> literal = net::ParseIpAddress(named.host, named.port);
    // Holds a bare pointer to the client that connection.tls owns. It stays valid when the
    // connection is moved into the handle table, because moving a shared pointer leaves its object
    // in place.
    const TlsPeer peer{connection.tls.get(), named.host, literal ? literal->AddressBytes() : std::string()};
    // The observer captures this, so the session must not outlive this object.
    connection.session = FtpControlSession::Open(route_, route_.To(named.host, named.port), waits_,
                                                 [this](const FtpReply& reply) { record_.Replied(reply.status, reply.text); },
                                                 implicitTls ? &peer : nullptr);
    // With TLS required, the login goes inside it or not at all.
    if (connection.tls && !implicitTls) connection.session->StartTls(peer);
    const FtpReply userReply = Expect(connection, "USER " + user, true);
    // A server may accept the user name alone with a 2xx reply; the password is sent if it asks
    // for one with a 3xx.
    if (userReply.Intermediate()) Expect(connection, "PASS " + password);
    if (connection.tls) {
      // RFC 4217 wants PBSZ before PROT, with 0 as the size for TLS. PROT P then puts data
      // connections under TLS, which SecureData counts on when it starts a handshake on each. A
      // server that refuses either command gets no further: the caller receives no handle.
      Expect(connection, "PBSZ 0");
      Expect(connection, "PROT P");
    }
    return handles_.Add(root, std::move(connection));
  });
}

std::shared_ptr<tls::TlsClient> FtpInternetCalls::TlsClientInForce() {
  // Compares the file's path and not its content, so the file is read again once another path is
  // set.
  if (tlsClient_ && tlsClientSettings_.trustedCertificates == tls_.trustedCertificates) return tlsClient_;
  std::string trusted;
  if (!tls_.trustedCertificates.empty()) {
    trusted = ReadSmallFile(tls_.trustedCertificates, {kErrorTrustedCertificatesUnreadable, kMaxTrustFileBytes});
    // Nothing to trust is not the system's roots: that is what naming no file means.
    if (trusted.empty()) throw InternetFailure(kErrorTrustedCertificatesUnreadable, "no trusted certificate");
  }
  // An empty text gets this far when no file was named, which stands for the system's roots. The
  // settings are stored after the client has been made: if making it throws, the old client and
  // its old settings stay together.
  tlsClient_ = tls::MakeTlsClient(trusted);
  tlsClientSettings_ = tls_;
  return tlsClient_;
}

// Clean-up by kind for objects that go without a call of their own, such as those closed along
// with their parent. A listing needs it while it is still streaming, a connection says goodbye
// through Quit, and a root has nothing to end.
void FtpInternetCalls::EndObject(Object& object) {
  if (auto* file = std::get_if<RemoteFile>(&object.value)) {
    CloseRemoteFile(object, *file);
  } else if (auto* find = std::get_if<Find>(&object.value)) {
    if (find->streaming) EndListing(*find);
  } else if (auto* connection = std::get_if<Connection>(&object.value)) {
    connection->session->Quit();
  }
}

void FtpInternetCalls::CloseObject(NetHandle handle) {
  handles_.CloseTree(handle, [this](Object& object) { EndObject(object); });
}

bool FtpInternetCalls::CloseHandle(NetHandle handle) {
  return record_.Call([&] {
    // A remote file closed by its own handle goes through the first callback, where the transfer
    // is finished inside record_.Call and a failure becomes the result of this call. Everything
    // else goes to EndObject.
    handles_.Close<RemoteFile>(
        handle,
        [this](RemoteFile& closing) {
          if (closing.over) return;
          Connection& connection = handles_.Get<Connection>(closing.connection);
          // Released before FinishTransfer, which may throw: otherwise the connection would stay
          // marked as busy, and FreeConnection would refuse every later command.
          connection.transfer = NetHandle::Null;
          FinishTransfer(connection, *closing.data);
        },
        [this](Object& object) { EndObject(object); });
  });
}

std::string FtpInternetCalls::SecurityText(NetHandle connectionHandle) {
  std::string text;
  // Sends nothing, so it does without FreeConnection and also works during a transfer. On failure
  // the text stays empty.
  record_.Call([&] { text = handles_.Get<Connection>(connectionHandle).session->SecurityText(); });
  return text;
}

bool FtpInternetCalls::RemoteFileSize(NetHandle connectionHandle, const std::string& name, std::uint64_t& size) {
  return record_.Call([&] {
    Connection& connection = FreeConnection(connectionHandle);
    RequireSafe(name);
    // Sizes depend on the type: they are asked in binary.
    connection.session->SetTransferType(false);
    // Command and not Expect, because a refusal is no failure yet: MLST may still tell the size.
    const FtpReply reply = connection.session->Command("SIZE " + name);
    std::optional<std::uint64_t> told;
    if (reply.status == 213) {
      told = SizeFromSizeReply(reply.text);
    } else if (Offers(connection, "MLST")) {
      told = SizeFromMlstReply(Expect(connection, "MLST " + name).text);
    } else {
      throw InternetFailure(kErrorExtendedError, "SIZE refused");
    }
    // The server agreed but its answer holds no readable size. The caller's variable is written
    // after this check, so it keeps its value on failure.
    if (!told) throw InternetFailure(kErrorInvalidServerResponse, "size reply");
    size = *told;
  });
}

bool FtpInternetCalls::RenameFile(NetHandle connectionHandle, const std::string& existing,
                                   const std::string& newName) {
  return record_.Call([&] {
    Connection& connection = FreeConnection(connectionHandle);
    RequireSafe(existing);
    // Both names are checked before RNFR goes out. Found later, a bad new name would leave the
    // server waiting for an RNTO that never comes.
    RequireSafe(newName);
    const FtpReply from = Expect(connection, "RNFR " + existing, true);
    // Expect lets a 2xx reply through as well, but RNTO may follow only a 3xx.
    if (!from.Intermediate()) throw InternetFailure(kErrorExtendedError, "RNFR");
    Expect(connection, "RNTO " + newName);
  });
}

bool FtpInternetCalls::CreateFolder(NetHandle connectionHandle, const std::string& directory) {
  return record_.Call([&] {
    // Checked first, so a bad name is reported as such even while a transfer holds the connection.
    RequireSafe(directory);
    Expect(FreeConnection(connectionHandle), "MKD " + directory);
  });
}

bool FtpInternetCalls::RemoveFolder(NetHandle connectionHandle, const std::string& directory) {
  return record_.Call([&] {
    RequireSafe(directory);
    Expect(FreeConnection(connectionHandle), "RMD " + directory);
  });
}

bool FtpInternetCalls::DeleteRemoteFile(NetHandle connectionHandle, const std::string& file) {
  return record_.Call([&] {
    RequireSafe(file);
    Expect(FreeConnection(connectionHandle), "DELE " + file);
  });
}

bool FtpInternetCalls::GetCurrentFolder(NetHandle connectionHandle, std::string& directory) {
  return record_.Call([&] {
    const FtpReply reply = Expect(FreeConnection(connectionHandle), "PWD");
    std::optional<std::string> folder = FolderOfPwdReply(reply.text);
    // An agreed PWD without a readable folder is a failure too, and directory is left as it was.
    if (!folder) throw InternetFailure(kErrorInvalidServerResponse, "PWD reply");
    directory = std::move(*folder);
  });
}

bool FtpInternetCalls::SetCurrentFolder(NetHandle connectionHandle, const std::string& directory) {
  return record_.Call([&] {
    RequireSafe(directory);
    // The server alone keeps the new folder; nothing is noted here, and relative names in later
    // commands are resolved on its side.
    Expect(FreeConnection(connectionHandle), "CWD " + directory);
  });
}

}  // namespace ftp_client::ftp
