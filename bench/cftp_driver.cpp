// cftp: one cFTP operation per run, so that a benchmark starts it exactly as it starts curl.
//
//   cftp put   SERVER USER PASSWORD LOCAL REMOTE    one-call upload (SimpleFTPPutFile)
//   cftp get   SERVER USER PASSWORD REMOTE LOCAL    one-call download (SimpleFTPGetFile)
//   cftp chunked-get SERVER USER PASSWORD REMOTE LOCAL   256-byte reads (FTPDownloadFile)
//   cftp list  SERVER USER PASSWORD FOLDER PATTERN  enters FOLDER (SetFTPDirectory), then lists
//                                                  (GetDirectoryListing); prints the count
//   cftp cwd   SERVER USER PASSWORD FOLDER          enters FOLDER, and nothing more: the
//                                                  session's set-up and end
//
// Passive mode, binary type. With --tls CA.pem first, explicit TLS trusting CA.pem; with
// --sftp FINGERPRINT KEY first, SFTP to a server with that host key, logged in with the
// private key in KEY (PASSWORD is then its passphrase). Exit status 0 on success.
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

#include "diagnostics/module_state.h"
#include "diagnostics/trace_log.h"
#include "ftp_client/cftp.h"
#include "ftp_client/ftp/ftp_backend.h"
#include "ftp_client/sftp/sftp_backend.h"

using namespace ftp_client;
using namespace ftp_client::layer;
using namespace ftp_client::parse;
using ftp_client::ftp::MakeFtpInternetCalls;

namespace {

int Usage() {
  std::fprintf(stderr,
               "usage: cftp [--tls CA.pem | --sftp FINGERPRINT KEY] put|get|chunked-get|list|cwd SERVER USER PASSWORD "
               "ARG [ARG]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string trusted;
  std::optional<SshSettings> ssh;
  if (argc > 2 && std::string(argv[1]) == "--tls") {
    trusted = argv[2];
    argv += 2;
    argc -= 2;
  } else if (argc > 3 && std::string(argv[1]) == "--sftp") {
    ssh = SshSettings{argv[2], "", argv[3]};
    argv += 3;
    argc -= 3;
  }
  if (argc < 6) return Usage();
  const std::string operation = argv[1];
  Lib_Tools_Data_Upload::NoZoneMax = 8;
  bool ok = false;
  {
    cFTP ftp(ssh ? sftp::MakeSftpInternetCalls() : MakeFtpInternetCalls());
    ftp.SetModePassive();
    ftp.SetTransferBinary();
    if (!trusted.empty()) ftp.SetSecurity(TlsSettings{true, trusted});
    if (ssh) ftp.SetSecurity(*ssh);
    if (!ftp.OpenConnection(-1, argv[2], argv[3], argv[4])) {
      std::fprintf(stderr, "cftp: %s\n", ftp.GetLastErrorMessage().c_str());
      return 1;
    }
    if (operation == "put" && argc == 7) {
      ok = ftp.SimpleFTPPutFile(-1, argv[5], argv[6]);
    } else if (operation == "get" && argc == 7) {
      ok = ftp.SimpleFTPGetFile(-1, argv[6], argv[5]);
    } else if (operation == "chunked-get" && argc == 7) {
      std::string remote = argv[5];
      std::string local = argv[6];
      ok = ftp.FTPDownloadFile(-1, local, remote);
    } else if (operation == "cwd" && argc == 6) {
      ok = ftp.SetFTPDirectory(-1, argv[5]).value_or(false);
    } else if (operation == "list" && argc == 7) {
      // As curl does: the server lists its current folder, the same work for both.
      const auto list = ftp.SetFTPDirectory(-1, argv[5]).value_or(false) ? ftp.GetDirectoryListing(argv[6]) : nullptr;
      ok = list != nullptr;
      if (ok) std::printf("%d\n", list->Count());
    } else {
      return Usage();
    }
    if (!ok) std::fprintf(stderr, "cftp: %s\n", ftp.GetLastErrorMessage().c_str());
    ftp.CloseConnection();
  }
  return ok ? 0 : 1;
}
