// PocoInternetCalls: one-call transfers of whole files.
#include <optional>
#include <vector>

#include "diagnostics/failure_kinds.h"
#include "ftp_client/layer/local_failure.h"
#include "ftp_client/poco/poco_internet_calls.h"
#include "local_files/local_file.h"
#include "local_files/replacement_file.h"

namespace ftp_client::poco {

using local_files::LocalFile;
using local_files::ReplacementFile;

// Streams a local file through one block buffer, so memory use does not grow with the file. No
// handle is made for the transfer: it begins and ends within this call, and connection.transfer is
// left alone.
bool PocoInternetCalls::PutFile(NetHandle connectionHandle, const std::string& localFile,
                                const std::string& remoteFile, std::uint32_t flags) {
  return Call([&] {
    Connection& connection = FreeConnection(connectionHandle);
    RequireSafe(remoteFile);
    LocalFile local;
    try {
      // Must precede STOR, which may create or truncate the remote file before any data arrives.
      local.OpenForReading(localFile);
    } catch (const diagnostics::Failure& failure) {
      throw InternetFailure(CodeOfLocalFailure(failure), "local file");
    }
    connection.session->SetTransferType(IsAscii(flags));
    std::unique_ptr<Channel> data = connection.session->OpenDataConnection(connection.passive, "STOR " + remoteFile);
    GuardTransfer(connection, *data, [&] {
      std::vector<char> block(kWholeFileBlock);
      for (;;) {
        std::size_t n = 0;
        try {
          n = local.Read(block.data(), block.size());
        } catch (const diagnostics::Failure&) {
          // Thrown inside GuardTransfer, so the channel is closed and the server's reply asked
          // for; a negative reply then takes the place of this code.
          throw InternetFailure(kErrorAccessDenied, "local file read");
        }
        if (n == 0) return;
        // Each block gets its own end of wait, so a large file is limited by its progress and not
        // by its total time.
        data->SendAll(block.data(), n, connection.session->DataWaitEnd());
      }
    });
    FinishTransfer(connection, *data, true);
  });
}

// Receives into a replacement file and puts it in place at the end, so a broken transfer does not
// leave a half-written target.
bool PocoInternetCalls::GetFile(NetHandle connectionHandle, const std::string& remoteFile,
                                const std::string& localFile, bool failIfExists,
                                std::uint32_t /*attributes*/, std::uint32_t flags) {
  return Call([&] {
    Connection& connection = FreeConnection(connectionHandle);
    RequireSafe(remoteFile);
    if (failIfExists && LocalFile::SizeOf(localFile)) throw InternetFailure(kErrorFileExists, "local file exists");
    std::optional<ReplacementFile> replacement;
    LocalFile local;
    try {
      replacement.emplace(localFile);
      // The local side is ready before RETR goes out; a missing folder thus costs no transfer.
      local.OpenForWriting(replacement->Path());
    } catch (const diagnostics::Failure& failure) {
      const auto kind = static_cast<diagnostics::FailureKind>(failure.Number());
      // A file that cannot be made: its folder is missing.
      throw InternetFailure(kind == diagnostics::FailureKind::FileNotFound ? kErrorPathNotFound
                                                                                     : CodeOfLocalFailure(failure),
                            "local file");
    }
    std::optional<diagnostics::Failure> writeFailure;
    connection.session->SetTransferType(IsAscii(flags));
    std::unique_ptr<Channel> data = connection.session->OpenDataConnection(connection.passive, "RETR " + remoteFile);
    GuardTransfer(connection, *data, [&] {
      std::vector<char> block(kWholeFileBlock);
      // Zero bytes mean the end of the data and end the loop; an empty remote file writes nothing
      // and still goes through Finish and PutInPlace.
      while (const std::size_t n = data->ReceiveSome(block.data(), block.size(), connection.session->DataWaitEnd())) {
        if (writeFailure) continue;  // the rest is read, so that the server ends in good order
        try {
          local.Write(block.data(), n);
        } catch (const diagnostics::Failure& failure) {
          writeFailure = failure;
        }
      }
    });
    FinishTransfer(connection, *data, false);
    try {
      // Rethrown here so that a stored write failure gets the same translation into a layer code
      // as one from Finish or PutInPlace.
      if (writeFailure) throw *writeFailure;
      local.Finish();
      replacement->PutInPlace();
    } catch (const diagnostics::Failure& failure) {
      throw InternetFailure(CodeOfLocalFailure(failure), "local file");
    }
  });
}

}  // namespace ftp_client::poco
