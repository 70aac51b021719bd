/*
 * Builds the job's Internet-calls layer on Poco, the timeouts passed through unchanged.
 */
#include "ftp_client/poco/poco_backend.h"
#include "upload_job/job_backend.h"

namespace upload_job {

std::shared_ptr<InternetCalls> MakeJobInternetCalls(const InternetTimeouts& timeouts) {
  return MakePocoInternetCalls(timeouts);
}

}  // namespace upload_job
