#pragma once
// The local side of the one-call transfers (PutFile, GetFile), the same for every backend:
// a local file's failures as the layer's error codes.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "diagnostics/failure_kinds.h"
#include "local_files/local_file.h"
#include "local_files/replacement_file.h"

namespace ftp_client::layer {

// The error code of a local file's failure, told by one of our failure kinds.
std::uint32_t CodeOfLocalFailure(const diagnostics::Failure& failure);

// A local file to send.
class LocalSource {
 public:
  explicit LocalSource(const std::string& path);
  // Up to `size` bytes; 0 at the end.
  std::size_t Read(char* buffer, std::size_t size);

 private:
  local_files::LocalFile file_;
};

// A local file to receive into: written beside its target and put in its place only whole.
class LocalTarget {
 public:
  // Code 80 when the target exists and must not be replaced, 3 when its folder is missing.
  LocalTarget(const std::string& path, bool failIfExists);
  // After a first failure the rest is taken and dropped, so that the transfer can end in
  // good order; Finish then says what failed.
  void Write(const char* data, std::size_t size);
  // Puts the whole file in the target's place.
  void Finish();

 private:
  std::optional<local_files::ReplacementFile> replacement_;
  local_files::LocalFile file_;
  std::optional<diagnostics::Failure> failure_;
};

}  // namespace ftp_client::layer
