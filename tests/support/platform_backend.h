#pragma once
// The real layer of the platform the tests run on (Poco's on Linux, the platform library's
// on Windows), for the tests that need one but no server.
#include <memory>

#include "ftp_client/layer/internet_calls.h"

namespace test_support {

std::shared_ptr<InternetCalls> MakePlatformInternetCalls();

}  // namespace test_support
