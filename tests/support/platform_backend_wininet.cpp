/*
 * Answers MakePlatformInternetCalls with the WinInet layer that MakeWinInetInternetCalls returns.
 */
#include "ftp_client/wininet/wininet_backend.h"
#include "support/platform_backend.h"

namespace test_support {

std::shared_ptr<InternetCalls> MakePlatformInternetCalls() { return MakeWinInetInternetCalls(); }

}  // namespace test_support
