/*
 * Reads and writes files in binary mode, so that line ends stay untouched, and makes repeatable
 * test data.
 */
#include "support/test_files.h"

#include <cstdint>
#include <fstream>
#include <sstream>


namespace test_support {

std::string ReadWholeFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream content;
  content << in.rdbuf();
  return content.str();
}

void WriteWholeFile(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

std::string PatternBytes(std::size_t n) {
  std::string bytes(n, '\0');
  // A fixed seed gives the same bytes on each run, a shorter pattern being the start of a longer
  // one. It must not be zero, which the shifts would never leave.
  std::uint32_t state = 2463534242u;
  for (auto& b : bytes) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    b = static_cast<char>(state & 0xFF);
  }
  return bytes;
}

}  // namespace test_support
