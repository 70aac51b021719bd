// FtpInternetCalls: one-call transfers of whole files.
#include <vector>

#include "ftp_client/layer/local_transfer.h"
#include "ftp_client/ftp/ftp_internet_calls.h"

namespace ftp_client::ftp {

using namespace layer;
using namespace parse;

// Moves a whole file within one call, without a remote file handle: the connection is never marked
// busy, because the transfer is over when the call returns. Both directions open the local side
// first, run the copy loop under GuardTransfer and let FinishTransfer judge the server's final
// reply.
bool FtpInternetCalls::PutFile(NetHandle connectionHandle, const std::string& localFile,
                                const std::string& remoteFile, std::uint32_t flags) {
  return record_.Call([&] {
    Connection& connection = FreeConnection(connectionHandle);
    RequireSafe(remoteFile);
    // Comes before any command, so a failure here leaves the remote file untouched.
    LocalSource local(localFile);
    connection.session->SetTransferType(IsAscii(flags));
    std::unique_ptr<Channel> data = connection.session->OpenDataConnection(connection.passive, "STOR " + remoteFile);
    GuardTransfer(connection, *data, [&] {
      std::vector<char> block(kWholeFileBlock);
      // An empty file sends no block but still goes through FinishTransfer.
      while (const std::size_t n = local.Read(block.data(), block.size())) {
        data->SendAll(block.data(), n, connection.session->DataWaitEnd());
      }
    });
    FinishTransfer(connection, *data);
  });
}

bool FtpInternetCalls::GetFile(NetHandle connectionHandle, const std::string& remoteFile,
                                const std::string& localFile, bool failIfExists,
                                std::uint32_t /*attributes*/, std::uint32_t flags) {
  return record_.Call([&] {
    Connection& connection = FreeConnection(connectionHandle);
    RequireSafe(remoteFile);
    LocalTarget local(localFile, failIfExists);
    connection.session->SetTransferType(IsAscii(flags));
    std::unique_ptr<Channel> data = connection.session->OpenDataConnection(connection.passive, "RETR " + remoteFile);
    // A failing local write also lands in GuardTransfer, which ends the transfer on the server's
    // side too.
    GuardTransfer(connection, *data, [&] {
      std::vector<char> block(kWholeFileBlock);
      while (const std::size_t n = data->ReceiveSome(block.data(), block.size(), connection.session->DataWaitEnd())) {
        local.Write(block.data(), n);
      }
    });
    FinishTransfer(connection, *data);
    // Reached only after a positive final reply, since a connection cut short can look like a
    // normal end of data.
    local.Finish();
  });
}

}  // namespace ftp_client::ftp
