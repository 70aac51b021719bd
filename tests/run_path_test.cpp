// Every program and module the build makes finds its libraries only where it was told to:
// no empty element in a run path (an empty one means the folder the job was started in, from
// which a planted library would be loaded), and no folder given relative to it.
#include <elf.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The run paths (DT_RUNPATH and DT_RPATH) of a 64-bit ELF file; none for anything else.
std::vector<std::string> RunPaths(const std::string& image) {
  std::vector<std::string> paths;
  if (image.size() < sizeof(Elf64_Ehdr) || image.compare(0, SELFMAG, ELFMAG) != 0 || image[EI_CLASS] != ELFCLASS64) {
    return paths;
  }
  const auto* header = reinterpret_cast<const Elf64_Ehdr*>(image.data());
  const auto* sections = reinterpret_cast<const Elf64_Shdr*>(image.data() + header->e_shoff);
  if (header->e_shoff + header->e_shnum * sizeof(Elf64_Shdr) > image.size()) return paths;
  for (int i = 0; i < header->e_shnum; ++i) {
    if (sections[i].sh_type != SHT_DYNAMIC) continue;
    const Elf64_Shdr& strings = sections[sections[i].sh_link];
    const auto* entry = reinterpret_cast<const Elf64_Dyn*>(image.data() + sections[i].sh_offset);
    for (std::size_t k = 0; k < sections[i].sh_size / sizeof(Elf64_Dyn); ++k) {
      if (entry[k].d_tag == DT_RUNPATH || entry[k].d_tag == DT_RPATH) {
        paths.emplace_back(image.data() + strings.sh_offset + entry[k].d_un.d_val);
      }
    }
  }
  return paths;
}

}  // namespace

TEST(RunPaths, NoElementIsEmptyOrRelativeToTheWorkingFolder) {
  int checked = 0;
  for (const auto& entry : fs::recursive_directory_iterator(ZANTH_BUILD_DIR)) {
    if (!entry.is_regular_file() || entry.path().extension() == ".o") continue;
    for (const std::string& runPath : RunPaths(ReadAll(entry.path()))) {
      ++checked;
      std::size_t start = 0;
      for (;;) {
        const auto end = runPath.find(':', start);
        const std::string element = runPath.substr(start, end == std::string::npos ? std::string::npos : end - start);
        EXPECT_TRUE(!element.empty() && (element.front() == '/' || element.rfind("$ORIGIN", 0) == 0))
            << entry.path() << ": " << runPath;
        if (end == std::string::npos) break;
        start = end + 1;
      }
    }
  }
  EXPECT_GT(checked, 0);  // the job itself has one
}
