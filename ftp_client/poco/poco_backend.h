#pragma once
// The layer over Poco's sockets: FTP, and explicit FTPS through the TLS module.
#include <memory>

#include "ftp_client/layer/internet_calls.h"

std::shared_ptr<InternetCalls> MakePocoInternetCalls(const InternetTimeouts& timeouts = kDefaultInternetTimeouts);
