/*
 * Hands SFTP jobs to the SFTP backend and FTP jobs to WinINet, and reports that FTP here cannot
 * take the job's proxy.
 */
#include "ftp_client/wininet/wininet_backend.h"
#include "ftp_client/sftp/sftp_backend.h"
#include "upload_job/job_backend.h"

namespace upload_job {

std::shared_ptr<ftp_client::layer::InternetCalls> MakeJobInternetCalls(
    const ftp_client::layer::InternetTimeouts& timeouts, Transport transport) {
  if (transport == Transport::Sftp) return ftp_client::sftp::MakeSftpInternetCalls(timeouts);
  return ftp_client::wininet::MakeWinInetInternetCalls(timeouts);
}

bool FtpBackendTakesProxies() { return false; }

}  // namespace upload_job
