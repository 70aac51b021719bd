/*
 * Builds the job's Internet-calls layer on WinINet, the timeouts passed through unchanged.
 */
#include "ftp_client/wininet/wininet_backend.h"
#include "upload_job/job_backend.h"

namespace upload_job {

std::shared_ptr<InternetCalls> MakeJobInternetCalls(const InternetTimeouts& timeouts) {
  return MakeWinInetInternetCalls(timeouts);
}

}  // namespace upload_job
