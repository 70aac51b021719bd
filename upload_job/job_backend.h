#pragma once
// The Internet-calls layer the job runs on: the one place above the layer that names a
// backend (job_backend_engine.cpp or job_backend_wininet.cpp, chosen by the build; SFTP's
// backend on both).
#include <memory>

#include "ftp_client/layer/internet_calls.h"

namespace upload_job {

// What the job speaks to the server: FTP (plain, or with TLS as the layer's settings say),
// or SFTP.
enum class Transport { Ftp, Sftp };

std::shared_ptr<ftp_client::layer::InternetCalls> MakeJobInternetCalls(
    const ftp_client::layer::InternetTimeouts& timeouts, Transport transport);

// Whether this build's FTP can go through the job's proxy ([X=..]): our engine can, the
// platform's library cannot (SFTP can in every build).
bool FtpBackendTakesProxies();

}  // namespace upload_job
