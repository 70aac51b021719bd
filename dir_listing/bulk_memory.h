#pragma once
// Zeroed memory for a listing's large arrays. Large ones are pages mapped for them alone:
// a page costs memory only once it is written, and where the platform can move pages, an
// array grows without a copy, so that a listing never holds its arrays twice over.
#include <algorithm>
#include <cstddef>
#include <type_traits>

namespace dir_listing {

// How many bytes an allocation of at least `bytes` gets: large ones are rounded up to whole
// pages, and all of that room may be used.
std::size_t ZeroedPagesRoom(std::size_t bytes);
// `bytes` as ZeroedPagesRoom gives it; null when the memory cannot be had.
void* AllocateZeroedPages(std::size_t bytes);
// The pages of `bytes` moved to `newBytes` (both as ZeroedPagesRoom gives them) without a
// copy, what they held kept and the rest zero; null, the pages untouched, where the platform
// cannot move them.
void* MoveZeroedPages(void* pages, std::size_t bytes, std::size_t newBytes);
void FreeZeroedPages(void* pages, std::size_t bytes);

// One such allocation (of at least the bytes asked for), freed with its owner.
class ZeroedPages {
 public:
  ZeroedPages() = default;
  explicit ZeroedPages(std::size_t bytes);
  ZeroedPages(ZeroedPages&& other) noexcept;
  ZeroedPages& operator=(ZeroedPages&& other) noexcept;
  ~ZeroedPages();

  char* data() const { return data_; }
  std::size_t size() const { return size_; }
  // At least `bytes` in all, the first `used` bytes kept, the rest zero.
  void Grow(std::size_t bytes, std::size_t used);

 private:
  char* data_ = nullptr;
  std::size_t size_ = 0;
};

// Values appended one after another into zeroed pages, the room doubling when full.
template <typename T>
class PackedArray {
  static_assert(std::is_trivially_copyable_v<T>);

 public:
  std::size_t size() const { return size_; }
  T* data() const { return reinterpret_cast<T*>(pages_.data()); }
  T& operator[](std::size_t i) { return data()[i]; }
  const T& operator[](std::size_t i) const { return data()[i]; }

  // Room for `count` more values, so that extending by them cannot fail.
  void Reserve(std::size_t count) {
    if (count > capacity_ - size_) Grow(size_ + count);
  }

  // Adds `count` values, all zero, and returns the first of them.
  T* Extend(std::size_t count) {
    Reserve(count);
    T* first = data() + size_;
    size_ += count;
    return first;
  }

  void Clear() {
    pages_ = {};
    size_ = 0;
    capacity_ = 0;
  }

 private:
  static constexpr std::size_t kFirstBytes = 4096;

  void Grow(std::size_t atLeast) {
    std::size_t bytes = std::max(pages_.size() * 2, kFirstBytes);
    while (bytes / sizeof(T) < atLeast) bytes *= 2;
    pages_.Grow(bytes, size_ * sizeof(T));
    capacity_ = pages_.size() / sizeof(T);
  }

  ZeroedPages pages_;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;  // values the pages hold
};

}  // namespace dir_listing
