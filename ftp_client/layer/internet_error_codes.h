#pragma once
// Error codes of the Internet-calls layer. Where the platform's Internet client library has
// a well-known number we use it, so an administrator can look a code up.
//
//   Code   Meaning
//   2      local file not found
//   3      local folder not found
//   5      access to a local file denied
//   6      invalid handle: a call on a null or closed handle
//   18     no more files: the end of a listing
//   80     the local file exists and must not be replaced
//   112    the local disk is full (or the file would pass its size limit)
//   87     invalid parameter: a name that holds CR, LF or NUL, or an unusable server text
//   12002  the operation timed out
//   12003  the server replied with an error; its reply text is the last response
//   12004  internal error
//   12007  the server name could not be resolved
//   12037  the server's certificate has expired or is not yet valid
//   12038  the server's certificate does not name the server
//   12045  the server's certificate is not trusted
//   12013  the user name was refused (the platform's library)
//   12014  the password was refused (the platform's library)
//   12015  the login failed (the platform's library)
//   12017  the operation was cancelled: a request to stop ended it
//   12029  cannot connect to the server
//   12030  the connection was aborted
//   12110  a file transfer is in progress on this connection
//   12111  the session is out of step with the server (a reply cut off, too long, unreadable
//          or never given, or the connection lost): close it and connect again
//   12152  the server's reply could not be read
//   12163  no network connection is available
// Our own, for bounds the platform's library has no number for:
//   12901  the server's reply was too long (kMaxReplyBytes)
//   12902  a line of the server's listing was too long (kMaxListingLineBytes)
//   12903  the server refused AUTH TLS: it offers no encryption (nothing secret was sent)
//   12904  the file of trusted certificates could not be read
//   12905  the TLS handshake with the server failed
//   12906  encrypted FTP (TLS) is not available: not on Windows, and on Linux only with the
//          module libzanth_tls.so beside the program or in ../lib
//   12907  SFTP: no host key fingerprint and no known_hosts file were given (nothing was sent)
//   12908  SFTP: the server's host key does not match the fingerprint given
//   12909  SFTP: the known_hosts file could not be read
//   12910  SFTP: the known_hosts file has no key of this type for the server
//   12911  SFTP: the server's host key differs from the one in the known_hosts file, or is
//          marked revoked there
//   12912  SFTP: the private key file could not be read or used (or its passphrase is wrong)
//   12913  SFTP: the SSH handshake with the server failed (no algorithm in common)
//   12914  SFTP: the server sent more than the job holds in memory
//   12915  the server text is an IPv6 address that reads as another with a port glued on
//          ("::1:2121"); a port is written after '#' ("::1#2121"); nothing was sent
//   12916  the proxy could not be reached, or did not answer within the connect timeout
//   12917  the proxy refused to open the connection to the server (its reply code quoted)
//   12918  the proxy's answer could not be read: not its protocol, or longer than its bound
//   12919  the proxy asks for a login that was not given, or refused the one given
#include <cstdint>
#include <string>

namespace ftp_client::layer {

inline constexpr std::uint32_t kErrorFileNotFound = 2;
inline constexpr std::uint32_t kErrorPathNotFound = 3;
inline constexpr std::uint32_t kErrorAccessDenied = 5;
inline constexpr std::uint32_t kErrorInvalidHandle = 6;
inline constexpr std::uint32_t kErrorNoMoreFiles = 18;
inline constexpr std::uint32_t kErrorFileExists = 80;
inline constexpr std::uint32_t kErrorInvalidParameter = 87;
inline constexpr std::uint32_t kErrorDiskFull = 112;
inline constexpr std::uint32_t kErrorTimeout = 12002;
inline constexpr std::uint32_t kErrorExtendedError = 12003;
inline constexpr std::uint32_t kErrorInternalError = 12004;
inline constexpr std::uint32_t kErrorNameNotResolved = 12007;
inline constexpr std::uint32_t kErrorIncorrectUserName = 12013;
inline constexpr std::uint32_t kErrorCertificateDateInvalid = 12037;
inline constexpr std::uint32_t kErrorCertificateNameInvalid = 12038;
inline constexpr std::uint32_t kErrorCertificateUntrusted = 12045;
inline constexpr std::uint32_t kErrorIncorrectPassword = 12014;
inline constexpr std::uint32_t kErrorLoginFailure = 12015;
inline constexpr std::uint32_t kErrorOperationCancelled = 12017;
inline constexpr std::uint32_t kErrorCannotConnect = 12029;
inline constexpr std::uint32_t kErrorConnectionAborted = 12030;
inline constexpr std::uint32_t kErrorTransferInProgress = 12110;
inline constexpr std::uint32_t kErrorSessionAborted = 12111;
inline constexpr std::uint32_t kErrorInvalidServerResponse = 12152;
inline constexpr std::uint32_t kErrorDisconnected = 12163;
inline constexpr std::uint32_t kErrorReplyTooLong = 12901;
inline constexpr std::uint32_t kErrorListingLineTooLong = 12902;
inline constexpr std::uint32_t kErrorTlsRefused = 12903;
inline constexpr std::uint32_t kErrorTrustedCertificatesUnreadable = 12904;
inline constexpr std::uint32_t kErrorTlsHandshake = 12905;
inline constexpr std::uint32_t kErrorTlsUnavailable = 12906;
inline constexpr std::uint32_t kErrorHostKeyUnchecked = 12907;
inline constexpr std::uint32_t kErrorHostKeyFingerprintMismatch = 12908;
inline constexpr std::uint32_t kErrorKnownHostsUnreadable = 12909;
inline constexpr std::uint32_t kErrorHostKeyUnknown = 12910;
inline constexpr std::uint32_t kErrorHostKeyChanged = 12911;
inline constexpr std::uint32_t kErrorPrivateKeyUnusable = 12912;
inline constexpr std::uint32_t kErrorSshHandshake = 12913;
inline constexpr std::uint32_t kErrorSshTooMuchHeld = 12914;
inline constexpr std::uint32_t kErrorAmbiguousServerAddress = 12915;
inline constexpr std::uint32_t kErrorProxyUnreachable = 12916;
inline constexpr std::uint32_t kErrorProxyRefused = 12917;
inline constexpr std::uint32_t kErrorProxyUnreadable = 12918;
inline constexpr std::uint32_t kErrorProxyLoginRefused = 12919;

// The text of a code; empty for a code the table does not know.
std::string InternetErrorText(std::uint32_t code);

}  // namespace ftp_client::layer
