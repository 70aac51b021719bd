#pragma once
// The layer over the platform's own Internet client library (wininet.dll).
#include <memory>

#include "ftp_client/layer/internet_calls.h"

std::shared_ptr<InternetCalls> MakeWinInetInternetCalls(const InternetTimeouts& timeouts = kDefaultInternetTimeouts);
