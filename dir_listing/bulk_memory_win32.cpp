#include <windows.h>

#include <cstdlib>

#include "dir_listing/bulk_memory.h"

namespace dir_listing {
namespace {

constexpr std::size_t kMappedFrom = 64 * 1024;

}  // namespace

std::size_t ZeroedPagesRoom(std::size_t bytes) { return bytes == 0 ? 1 : bytes; }

void* AllocateZeroedPages(std::size_t bytes) {
  if (bytes < kMappedFrom) return std::calloc(1, bytes);
  return VirtualAlloc(nullptr, bytes, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
}

// Committed pages cannot be moved to a larger range: the caller copies them.
void* MoveZeroedPages(void* /*pages*/, std::size_t /*bytes*/, std::size_t /*newBytes*/) { return nullptr; }

void FreeZeroedPages(void* pages, std::size_t bytes) {
  // Must mirror the test in AllocateZeroedPages, because each kind of memory has its own release
  // function.
  if (bytes < kMappedFrom) {
    std::free(pages);
  } else {
    VirtualFree(pages, 0, MEM_RELEASE);
  }
}

}  // namespace dir_listing
