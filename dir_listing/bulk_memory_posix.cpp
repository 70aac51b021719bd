#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>

#include "dir_listing/bulk_memory.h"

namespace dir_listing {
namespace {

// Below this, the few pages are not worth a mapping of their own.
constexpr std::size_t kMappedFrom = 64 * 1024;

std::size_t PageSize() {
  static const auto size = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  return size;
}

}  // namespace

std::size_t ZeroedPagesRoom(std::size_t bytes) {
  if (bytes < kMappedFrom) return bytes == 0 ? 1 : bytes;
  const std::size_t page = PageSize();
  if (bytes > SIZE_MAX - page) return SIZE_MAX;
  return (bytes + page - 1) & ~(page - 1);
}

void* AllocateZeroedPages(std::size_t bytes) {
  if (bytes < kMappedFrom) return std::calloc(1, bytes);
  // Neither large pages nor pages made present ahead: either would cost memory the array
  // does not hold yet.
  void* mapped = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  return mapped == MAP_FAILED ? nullptr : mapped;
}

void* MoveZeroedPages(void* pages, std::size_t bytes, std::size_t newBytes) {
  if (bytes < kMappedFrom || newBytes < kMappedFrom) return nullptr;
  // The kernel moves the page tables, not the pages.
  void* moved = mremap(pages, bytes, newBytes, MREMAP_MAYMOVE);
  return moved == MAP_FAILED ? nullptr : moved;
}

void FreeZeroedPages(void* pages, std::size_t bytes) {
  if (bytes < kMappedFrom) {
    std::free(pages);
  } else {
    munmap(pages, bytes);
  }
}

}  // namespace dir_listing
