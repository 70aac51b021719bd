#pragma once
// A scratch folder that is removed with everything in it when the test ends.
#include <filesystem>
#include <random>
#include <stdexcept>
#include <string>

namespace test_support {

class TempDir {
 public:
  TempDir() {
    std::random_device random;
    for (int attempt = 0; attempt < 100; ++attempt) {
      const auto path = std::filesystem::temp_directory_path() / ("zanth-test-" + std::to_string(random()));
      if (std::filesystem::create_directory(path)) {
        path_ = path;
        return;
      }
    }
    throw std::runtime_error("no scratch folder");
  }
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace test_support
