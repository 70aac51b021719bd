#pragma once
// The layer over the platform's own Internet client library (wininet.dll).
#include <memory>

#include "ftp_client/layer/internet_calls.h"

namespace ftp_client::wininet {

std::shared_ptr<layer::InternetCalls> MakeWinInetInternetCalls(
    const layer::InternetTimeouts& timeouts = layer::kDefaultInternetTimeouts);

}  // namespace ftp_client::wininet
