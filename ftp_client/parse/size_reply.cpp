/*
 * Cuts the digits of a file size out of a SIZE or MLST reply. Both ways end in ReadSize, which
 * gives nothing rather than a partial number when a character is no digit.
 */
#include "ftp_client/parse/size_reply.h"

#include <cctype>

namespace ftp_client::parse {

namespace {

// Nineteen digits always fit in 64 bits; more, or none, is not a size.
std::optional<std::uint64_t> ReadSize(std::string_view digits) {
  if (digits.empty() || digits.size() > 19) return std::nullopt;
  std::uint64_t size = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    size = size * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return size;
}

// The casts are needed because std::tolower is undefined for negative char values.
bool IsSizeFact(std::string_view key) {
  return key.size() == 4 && std::tolower(static_cast<unsigned char>(key[0])) == 's' &&
         std::tolower(static_cast<unsigned char>(key[1])) == 'i' &&
         std::tolower(static_cast<unsigned char>(key[2])) == 'z' &&
         std::tolower(static_cast<unsigned char>(key[3])) == 'e';
}

}  // namespace

std::optional<std::uint64_t> SizeFromSizeReply(std::string_view reply) {
  if (reply.substr(0, 4) != "213 ") return std::nullopt;
  const std::string_view rest = reply.substr(4);
  // Digits stop at the first other character, so a trailing text is ignored; "213 abc" leaves none
  // and gives nothing.
  return ReadSize(rest.substr(0, rest.find_first_not_of("0123456789")));
}

std::optional<std::uint64_t> SizeFromMlstReply(std::string_view reply) {
  const auto start = reply.find("\n ");
  if (start == std::string_view::npos) return std::nullopt;
  std::string_view facts = reply.substr(start + 2);
  // The facts end at the first blank, which keeps a ";" or "=" in the file name from being read as
  // a fact.
  facts = facts.substr(0, facts.find_first_of(" \r\n"));
  while (!facts.empty()) {
    const auto end = std::min(facts.find(';'), facts.size());
    const std::string_view fact = facts.substr(0, end);
    // The last fact may lack its ";", and remove_prefix must not go past the end.
    facts.remove_prefix(std::min(end + 1, facts.size()));
    const auto equals = fact.find('=');
    if (equals != std::string_view::npos && IsSizeFact(fact.substr(0, equals))) return ReadSize(fact.substr(equals + 1));
  }
  return std::nullopt;
}

}  // namespace ftp_client::parse
