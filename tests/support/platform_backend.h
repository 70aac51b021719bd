#pragma once
// The real layer of the platform the tests run on (our FTP engine on Linux, the platform
// library's on Windows), for the tests that need one but no server.
#include <memory>

#include "ftp_client/layer/internet_calls.h"

namespace test_support {

using namespace ftp_client;
using namespace ftp_client::layer;
using namespace ftp_client::parse;

std::shared_ptr<ftp_client::layer::InternetCalls> MakePlatformInternetCalls();

}  // namespace test_support
