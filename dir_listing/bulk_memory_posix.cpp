#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>

#include "dir_listing/bulk_memory.h"

namespace dir_listing {
namespace {

// Below this, the few pages are not worth a mapping of their own.
constexpr std::size_t kMappedFrom = 64 * 1024;
constexpr std::size_t kLargePage = 2 * 1024 * 1024;

}  // namespace

std::size_t ZeroedPagesRoom(std::size_t bytes) {
  if (bytes < kMappedFrom) return bytes == 0 ? 1 : bytes;
  if (bytes > SIZE_MAX - 2 * kLargePage) return SIZE_MAX;
  return (bytes + kLargePage - 1) & ~(kLargePage - 1);
}

void* AllocateZeroedPages(std::size_t bytes) {
  if (bytes < kMappedFrom) return std::calloc(1, bytes);
  if (bytes > SIZE_MAX - kLargePage) return nullptr;
  // Aligned on a large page, so that the kernel can back it with large pages.
  void* mapped = mmap(nullptr, bytes + kLargePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapped == MAP_FAILED) return nullptr;
  const auto start = reinterpret_cast<std::uintptr_t>(mapped);
  const std::uintptr_t aligned = (start + kLargePage - 1) & ~(kLargePage - 1);
  if (aligned != start) munmap(mapped, aligned - start);
  munmap(reinterpret_cast<void*>(aligned + bytes), start + kLargePage - aligned);
  auto* pages = reinterpret_cast<void*>(aligned);
  // Both are advice: an older kernel, or one without large pages, touches pages one by one.
  madvise(pages, bytes, MADV_HUGEPAGE);
  madvise(pages, bytes, MADV_POPULATE_WRITE);
  return pages;
}

void FreeZeroedPages(void* pages, std::size_t bytes) {
  if (bytes < kMappedFrom) {
    std::free(pages);
  } else {
    munmap(pages, bytes);
  }
}

}  // namespace dir_listing
