/*
 * Gives the tests the project's own FTP engine: MakePlatformInternetCalls passes straight on to
 * MakeFtpInternetCalls.
 */
#include "ftp_client/ftp/ftp_backend.h"
#include "support/platform_backend.h"

using namespace ftp_client;
using namespace ftp_client::layer;
using namespace ftp_client::parse;

namespace test_support {

std::shared_ptr<ftp_client::layer::InternetCalls> MakePlatformInternetCalls() { return ftp_client::ftp::MakeFtpInternetCalls(); }

}  // namespace test_support
