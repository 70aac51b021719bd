#pragma once
// The Internet-calls layer the job runs on: the one place above the layer that names a
// backend (job_backend_poco.cpp or job_backend_wininet.cpp, chosen by the build).
#include <memory>

#include "ftp_client/layer/internet_calls.h"

namespace upload_job {

std::shared_ptr<ftp_client::layer::InternetCalls> MakeJobInternetCalls(
    const ftp_client::layer::InternetTimeouts& timeouts);

}  // namespace upload_job
