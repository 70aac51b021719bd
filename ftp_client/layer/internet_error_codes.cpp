/*
 * Turns an error code of the layer into one fixed English sentence through a single switch, with
 * no state and no call to the platform for its wording. CallRecord::MessageText takes the sentence
 * from here and adds the last failure's detail in parentheses when the codes agree. The sentences
 * therefore name only the kind of failure, while addresses, file faults and the server's own words
 * travel separately in the failure or the reply.
 */
#include "ftp_client/layer/internet_error_codes.h"

namespace ftp_client::layer {

// The switch is over a plain integer, not an enum, so the compiler does not warn when a constant
// added to the header has no case here; its text would silently be empty.
std::string InternetErrorText(std::uint32_t code) {
  switch (code) {
    case kErrorFileNotFound: return "The system cannot find the file specified.";
    case kErrorPathNotFound: return "The system cannot find the path specified.";
    case kErrorAccessDenied: return "Access is denied.";
    case kErrorInvalidHandle: return "The handle is invalid.";
    // Reaching the end of a listing comes through as this code too, so the text can belong to a
    // listing that went well.
    case kErrorNoMoreFiles: return "There are no more files.";
    case kErrorFileExists: return "The file exists.";
    // ServerAddressErrorCode gives 87 for a server text of no known form.
    case kErrorInvalidParameter: return "The parameter is incorrect.";
    case kErrorDiskFull: return "There is not enough space on the disk.";
    // Some texts, such as this one and that of 12029, have no final full stop, so a caller that
    // joins sentences cannot count on one.
    case kErrorTimeout: return "The operation timed out";
    case kErrorExtendedError: return "An extended error was returned from the server.";
    // CallRecord::Call also records 12004 for a standard exception that is not an InternetFailure,
    // and clears the detail, so this sentence then stands alone.
    case kErrorInternalError: return "An internal error occurred.";
    // An empty host gets this text too, through ServerAddressErrorCode, without a lookup having
    // been tried.
    case kErrorNameNotResolved: return "The server name or address could not be resolved";
    case kErrorIncorrectUserName:
      // The two literals join into one string, so the space before the first closing quote keeps
      // "supplied" and "user" apart.
      return "The request to connect and log on to an FTP server could not be completed because the supplied "
             "user name is incorrect.";
    case kErrorIncorrectPassword:
      return "The request to connect and log on to an FTP server could not be completed because the supplied "
             "password is incorrect.";
    case kErrorLoginFailure: return "The request to connect and log on to an FTP server failed.";
    case kErrorOperationCancelled: return "The operation was cancelled.";
    case kErrorCertificateDateInvalid: return "The server's certificate has expired or is not yet valid.";
    case kErrorCertificateNameInvalid: return "The server's certificate does not name the server (host name mismatch).";
    case kErrorCertificateUntrusted: return "The server's certificate is not trusted (its authority is unknown).";
    case kErrorCannotConnect: return "A connection with the server could not be established";
    case kErrorConnectionAborted: return "The connection with the server was terminated abnormally";
    case kErrorTransferInProgress: return "A file transfer is in progress on this connection.";
    case kErrorSessionAborted:
      return "The FTP operation was not completed because the session was aborted.";
    case kErrorInvalidServerResponse: return "The server response could not be parsed.";
    case kErrorDisconnected: return "The Internet connection has been lost.";
    case kErrorReplyTooLong: return "The server's reply was too long.";
    case kErrorListingLineTooLong: return "A line of the server's listing was too long.";
    case kErrorTlsRefused: return "The server refused AUTH TLS: it offers no encryption.";
    case kErrorTrustedCertificatesUnreadable: return "The file of trusted certificates could not be read.";
    case kErrorTlsHandshake: return "The TLS handshake with the server failed.";
    case kErrorTlsUnavailable: return "Encrypted FTP (TLS) is not available to this program.";
    case kErrorHostKeyUnchecked:
      return "The server's host key cannot be checked: no fingerprint and no known_hosts file were given.";
    case kErrorHostKeyFingerprintMismatch: return "The server's host key does not match the fingerprint given.";
    case kErrorKnownHostsUnreadable: return "The known_hosts file could not be read.";
    case kErrorHostKeyUnknown: return "The known_hosts file has no key of this type for the server.";
    case kErrorHostKeyChanged: return "The server's host key differs from the one in the known_hosts file.";
    case kErrorPrivateKeyUnusable:
      return "The private key file could not be read or used (or its passphrase is wrong).";
    case kErrorSshHandshake: return "The SSH handshake with the server failed.";
    case kErrorSshTooMuchHeld: return "The SSH server sent more than the job holds in memory.";
    case kErrorAmbiguousServerAddress:
      return "The server text reads as an IPv6 address with a port glued on; write the port after '#', as in ::1#2121.";
    case kErrorProxyUnreachable: return "The proxy could not be reached, or did not answer in time.";
    case kErrorProxyRefused: return "The proxy refused to connect to the server.";
    case kErrorProxyUnreadable: return "The proxy's answer could not be read.";
    case kErrorProxyLoginRefused: return "The proxy asks for a login that was not given, or refused the one given.";
    // Code 0, which a CallRecord holds before its first failure, ends here.
    default: return "";
  }
}

}  // namespace ftp_client::layer
