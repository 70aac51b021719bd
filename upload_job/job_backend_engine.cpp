/*
 * Sends SFTP jobs to the SFTP backend and every other job to the engine's own FTP backend, which
 * can go through a proxy.
 */
#include "ftp_client/ftp/ftp_backend.h"
#include "ftp_client/sftp/sftp_backend.h"
#include "upload_job/job_backend.h"

namespace upload_job {

std::shared_ptr<ftp_client::layer::InternetCalls> MakeJobInternetCalls(
    const ftp_client::layer::InternetTimeouts& timeouts, Transport transport) {
  if (transport == Transport::Sftp) return ftp_client::sftp::MakeSftpInternetCalls(timeouts);
  return ftp_client::ftp::MakeFtpInternetCalls(timeouts);
}

bool FtpBackendTakesProxies() { return true; }

}  // namespace upload_job
