#pragma once
// Files of the tests, read and written whole.
#include <cstddef>
#include <filesystem>
#include <string>

namespace test_support {

// Reads a whole file as bytes; empty when missing.
std::string ReadWholeFile(const std::filesystem::path& path);
void WriteWholeFile(const std::filesystem::path& path, const std::string& bytes);
// n bytes of a fixed, non-repeating-looking pattern.
std::string PatternBytes(std::size_t n);

}  // namespace test_support
