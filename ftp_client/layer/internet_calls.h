#pragma once
// The Internet-calls layer under cFTP: handles, BOOL-style results, and, kept by each backend
// object for its own calls, the last error code and the server's last reply. cFTP reaches the
// server only through this interface. Each backend (ftp_client/ftp/, ftp_client/wininet/,
// ftp_client/sftp/) implements it; tests put a recording or failing stand-in in its place.
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "ftp_client/layer/internet_limits.h"
#include "ftp_client/layer/proxy_settings.h"
#include "ftp_client/parse/find_data.h"

namespace ftp_client::layer {

// The entry types of listings, as the parsers make them.
using parse::FileTime;
using parse::FindData;

enum class NetHandle : std::uintptr_t { Null = 0 };

// Transfer and connection flags, with the values the class stores. The transfer type only
// tells the server (TYPE A or TYPE I): the layer passes the bytes unchanged either way.
inline constexpr std::uint32_t kTransferTypeAscii = 1;
inline constexpr std::uint32_t kTransferTypeBinary = 2;
inline constexpr std::uint32_t kFlagPassive = 0x08000000;
inline constexpr std::uint32_t kFlagReload = 0x80000000;
inline constexpr std::uint32_t kGenericRead = 0x80000000;
inline constexpr std::uint32_t kGenericWrite = 0x40000000;
inline constexpr std::uint32_t kFileAttributeNormal = 0x80;

// TLS for the next connection, the control connection and every data connection: explicit
// (RFC 4217), from AUTH TLS on; or implicit, from the connection's first byte.
struct TlsSettings {
  bool required = false;
  // A PEM file of the certificates to trust instead of the system's roots; empty: the system's.
  std::string trustedCertificates;
  // Implicit FTPS: the handshake before anything else, the greeting inside TLS, no AUTH TLS;
  // port 990 when the server text names none.
  bool implicit = false;
};

// SFTP (the backend in ftp_client/sftp/) for the next connection. The server's host key is
// trusted only by a fingerprint or a known_hosts file given here, never on first sight.
struct SshSettings {
  // "SHA256:" and the key's fingerprint, as ssh-keygen -l prints it.
  std::string hostKeyFingerprint;
  // An OpenSSH known_hosts file that lists the server's key.
  std::string knownHostsFile;
  // A private key to log in with (OpenSSH or PEM); the password is then its passphrase.
  std::string identityFile;
};

class InternetCalls {
 public:
  virtual ~InternetCalls() = default;

  // No wait of any call lasts past the deadline (the job's watchdog); none: no such limit.
  virtual void SetDeadline(std::optional<SteadyTime> deadline) = 0;
  // While *flag is true (it may be raised from another thread), every wait ends at once
  // with code 12017; null: no such flag.
  virtual void SetInterrupt(const std::atomic<bool>* flag) = 0;

  // True when a network connection is available.
  virtual bool CheckNetwork() = 0;
  // A root handle for the given agent name.
  virtual NetHandle OpenRoot(const std::string& agent) = 0;
  // An FTP connection, logged in. Server: "host", "host:port", "[v6]:port" or a bare IPv6
  // address; port 0 means 21. flags: kFlagPassive or 0.
  virtual NetHandle Connect(NetHandle root, const std::string& server,
                                 std::uint16_t port, const std::string& user,
                                 const std::string& password, std::uint32_t flags) = 0;
  // Applies to the connections made after it; a backend that does not speak TLS refuses
  // to connect while it is required.
  virtual void SetTls(const TlsSettings& settings) = 0;
  // Applies to the SFTP connections made after it; the FTP backends have no use for it.
  virtual void SetSsh(const SshSettings& settings) = 0;
  // Every connection made after it, control and data alike, goes through this proxy (none:
  // straight to the server). A backend that cannot go through it refuses to connect while it
  // is set (87), and so does a connection in active mode: the server's connection back to
  // us cannot come through it.
  virtual void SetProxy(const std::optional<ProxySettings>& proxy) = 0;
  // What protects a connection, in one line without secrets ("TLSv1.3 (TLS_AES_256_GCM_SHA384)",
  // or the SSH algorithms and the host key's fingerprint); empty when nothing does.
  virtual std::string SecurityText(NetHandle connection) = 0;
  // Closes any handle; closing a connection also closes the file and find handles on it.
  virtual bool CloseHandle(NetHandle handle) = 0;

  // The error code of the last failed call.
  virtual std::uint32_t LastErrorCode() = 0;
  // The server's last reply, all its lines.
  virtual std::string LastResponseText() = 0;
  // That reply's code (RFC 959's three digits, as a number); 0 when it had none (an SFTP
  // status).
  virtual int LastReplyCode() = 0;
  // A text for an error code; empty when the layer has none.
  virtual std::string ErrorMessageText(std::uint32_t code) = 0;

  // Remote files. access: kGenericRead or kGenericWrite; flags: the transfer type.
  virtual NetHandle OpenFile(NetHandle connection, const std::string& name,
                                  std::uint32_t access, std::uint32_t flags) = 0;
  virtual bool WriteFile(NetHandle file, const char* data, std::uint32_t size,
                         std::uint32_t& written) = 0;
  // Reads up to size bytes; read is 0 at the end of the file.
  virtual bool ReadFile(NetHandle file, char* buffer, std::uint32_t size,
                        std::uint32_t& read) = 0;
  // A remote file opened for writing from byte `offset` on, the bytes before it kept: REST
  // and STOR, or APPE where the server refuses REST or a STOR after it. Code 12003 when the
  // server will do neither.
  virtual NetHandle OpenFileAt(NetHandle connection, const std::string& name, std::uint64_t offset,
                               std::uint32_t flags) = 0;
  // Ends a transfer at once: its data connection is reset, so that the server stops at once
  // instead of taking what is still on the way; the server's word on it is awaited only
  // briefly. The file stays as far as it got.
  virtual bool AbortTransfer(NetHandle file) = 0;
  virtual bool PutFile(NetHandle connection, const std::string& localFile,
                       const std::string& remoteFile, std::uint32_t flags) = 0;
  virtual bool GetFile(NetHandle connection, const std::string& remoteFile,
                       const std::string& localFile, bool failIfExists,
                       std::uint32_t attributes, std::uint32_t flags) = 0;

  // The exact size of a remote file in bytes, as the server tells it in binary type (SIZE, or
  // the size fact of MLST).
  virtual bool RemoteFileSize(NetHandle connection, const std::string& name, std::uint64_t& size) = 0;

  // Remote folders and files.
  virtual bool RenameFile(NetHandle connection, const std::string& existing,
                          const std::string& newName) = 0;
  virtual bool CreateFolder(NetHandle connection, const std::string& directory) = 0;
  virtual bool RemoveFolder(NetHandle connection, const std::string& directory) = 0;
  virtual bool DeleteRemoteFile(NetHandle connection, const std::string& file) = 0;
  virtual bool GetCurrentFolder(NetHandle connection, std::string& directory) = 0;
  virtual bool SetCurrentFolder(NetHandle connection, const std::string& directory) = 0;

  // Listing: entries that match a pattern (wildcards * and ?), one at a time, each call
  // filling every member of `entry`; the end of the listing is error code 18.
  virtual NetHandle FindFirstEntry(NetHandle connection, const std::string& pattern,
                                       FindData& entry, std::uint32_t flags) = 0;
  virtual bool FindNextEntry(NetHandle find, FindData& entry) = 0;
};

}  // namespace ftp_client::layer
