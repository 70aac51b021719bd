#pragma once
// The server's answer to FEAT (RFC 2389): one feature a line, each line starting with a blank.
#include <string_view>

namespace ftp_client::parse {

// Whether the reply names `feature` ("MLST", "REST STREAM" ...) as a feature line of its own.
bool FeatureListOffers(std::string_view featReply, std::string_view feature);

}  // namespace ftp_client::parse
