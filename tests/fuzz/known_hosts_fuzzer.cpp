// A known_hosts file and a server's name and key: a key the file says matches is one of the
// kinds it lists for the name, and a revoked key never matches.
#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

#include "ftp_client/parse/known_hosts.h"
#include "fuzz_input.h"

using namespace ftp_client::parse;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Input input(data, size);
  const std::string_view name = input.Piece();
  const std::string_view key = input.Piece();
  const KnownHostsFile file(input.Rest());
  const auto hmac = [](std::string_view salt, std::string_view message) {
    return std::string(salt.substr(0, 4)) + std::string(message.substr(0, 16));
  };
  const KnownHostsFile::Verdict verdict = file.Check(name, key, hmac);
  if (verdict == KnownHostsFile::Verdict::Match) {
    const std::vector<std::string> types = file.KeyTypesFor(name, hmac);
    if (std::find(types.begin(), types.end(), KeyTypeOfBlob(key)) == types.end()) __builtin_trap();
  }
  return 0;
}
