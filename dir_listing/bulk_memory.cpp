#include "dir_listing/bulk_memory.h"

#include <cstring>
#include <new>
#include <utility>

namespace dir_listing {

ZeroedPages::ZeroedPages(std::size_t bytes)
    : size_(ZeroedPagesRoom(bytes)) {
  // FreeZeroedPages picks its way of freeing by size, so size_ must stay the rounded size
  // requested here.
  data_ = static_cast<char*>(AllocateZeroedPages(size_));
  if (data_ == nullptr) throw std::bad_alloc();
}

ZeroedPages::ZeroedPages(ZeroedPages&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}

ZeroedPages& ZeroedPages::operator=(ZeroedPages&& other) noexcept {
  if (this != &other) {
    if (data_ != nullptr) FreeZeroedPages(data_, size_);
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
  }
  return *this;
}

void ZeroedPages::Grow(std::size_t bytes, std::size_t used) {
  const std::size_t room = ZeroedPagesRoom(bytes);
  if (data_ != nullptr) {
    if (void* moved = MoveZeroedPages(data_, size_, room)) {
      data_ = static_cast<char*>(moved);
      size_ = room;
      return;
    }
  }
  ZeroedPages grown(bytes);
  if (used != 0) std::memcpy(grown.data_, data_, used);
  *this = std::move(grown);
}

ZeroedPages::~ZeroedPages() {
  if (data_ != nullptr) FreeZeroedPages(data_, size_);
}

}  // namespace dir_listing
