#pragma once
// The FTP engine: FTP, and explicit or implicit FTPS through the TLS module.
#include <memory>

#include "ftp_client/layer/internet_calls.h"

namespace ftp_client::ftp {

std::shared_ptr<layer::InternetCalls> MakeFtpInternetCalls(
    const layer::InternetTimeouts& timeouts = layer::kDefaultInternetTimeouts);

}  // namespace ftp_client::ftp
