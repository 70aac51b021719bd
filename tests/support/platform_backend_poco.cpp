/*
 * Answers MakePlatformInternetCalls with the POCO layer that MakePocoInternetCalls returns.
 */
#include "ftp_client/poco/poco_backend.h"
#include "support/platform_backend.h"

namespace test_support {

std::shared_ptr<InternetCalls> MakePlatformInternetCalls() { return MakePocoInternetCalls(); }

}  // namespace test_support
