#pragma once
// The layer over SFTP (libssh2): the same job and class over SSH, the server's host key
// trusted only by a fingerprint or a known_hosts file.
#include <memory>

#include "ftp_client/layer/internet_calls.h"

namespace ftp_client::sftp {

std::shared_ptr<layer::InternetCalls> MakeSftpInternetCalls(
    const layer::InternetTimeouts& timeouts = layer::kDefaultInternetTimeouts);

}  // namespace ftp_client::sftp
