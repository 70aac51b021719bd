#pragma once
// A local file written beside its target and put in the target's place only once it is
// whole, so that a failed download never leaves a damaged file under the target's name (an
// existing target stays as it was until then).
#include <string>

namespace local_files {

class ReplacementFile {
 public:
  // Creates a new, empty file beside `target`, under a name of its own
  // (target.<random>.part). Throws our failure kinds.
  explicit ReplacementFile(const std::string& target);
  // Removes the file beside unless it was put in place.
  ~ReplacementFile();
  ReplacementFile(const ReplacementFile&) = delete;
  ReplacementFile& operator=(const ReplacementFile&) = delete;

  const std::string& Path() const { return path_; }
  // Renames the file over the target (with the permissions a new file gets); throws.
  void PutInPlace();

 private:
  std::string target_;
  std::string path_;
  bool placed_ = false;
};

}  // namespace local_files
