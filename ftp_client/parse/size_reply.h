#pragma once
// A file's size in the server's answer to SIZE or MLST.
#include <cstdint>
#include <optional>
#include <string_view>

namespace ftp_client::parse {

// "213 12345": the digits after the code, at most 19 of them. Nothing when the reply is not
// a 213 or holds no number.
std::optional<std::uint64_t> SizeFromSizeReply(std::string_view reply);

// "250-Listing x\n size=12345;type=file; x\n250 End": the size fact (any case) of the entry
// line, the reply's second line, indented by one blank. Nothing when there is no such line
// or fact, or the fact is not a number.
std::optional<std::uint64_t> SizeFromMlstReply(std::string_view reply);

}  // namespace ftp_client::parse
