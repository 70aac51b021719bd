#pragma once
// Where a list's entries stand, found by the hash of their keys: open addressing with
// linear probes over one tag byte per slot. The tags are kept apart from the positions, so
// that a probe reads a small array, and most probes that meet another key end at its tag.
#include <bit>
#include <cstddef>
#include <cstdint>

#include "dir_listing/bulk_memory.h"

namespace dir_listing {

class KeyTable {
 public:
  struct Probe {
    std::size_t slot;
    bool found;
    std::uint32_t position;  // when found
  };

  KeyTable() = default;
  // An empty table of at least `slots` slots.
  explicit KeyTable(std::size_t slots) { Allocate(slots); }

  // Slots in all, a power of two (0 in a table made empty).
  std::size_t SlotCount() const { return slotCount_; }

  // The key of `hash` for which sameKey(position) holds, or the free slot where it would go.
  // The table must have slots.
  template <typename SameKey>
  Probe Look(std::uint64_t hash, SameKey sameKey) const {
    const std::uint8_t tag = TagOf(hash);
    const std::size_t mask = slotCount_ - 1;
    for (std::size_t slot = hash & mask;; slot = (slot + 1) & mask) {
      const std::uint8_t held = Tags()[slot];
      if (held == 0) return {slot, false, 0};
      if (held == tag && sameKey(Positions()[slot])) return {slot, true, Positions()[slot]};
    }
  }

  // Takes the free slot that Look gave for `hash`.
  void Fill(const Probe& probe, std::uint64_t hash, std::uint32_t position) {
    Tags()[probe.slot] = TagOf(hash);
    Positions()[probe.slot] = position;
  }

  // Takes a key known to be new.
  void AddNew(std::uint64_t hash, std::uint32_t position) {
    Fill(Look(hash, [](std::uint32_t) { return false; }), hash, position);
  }

  void Clear() {
    pages_ = {};
    slotCount_ = 0;
  }

 private:
  static constexpr std::size_t kBytesPerSlot = 1 + sizeof(std::uint32_t);

  // The top bits, never those that choose the slot; never 0, which marks a free slot.
  static std::uint8_t TagOf(std::uint64_t hash) { return static_cast<std::uint8_t>((hash >> 57) | 0x80); }

  void Allocate(std::size_t slots) {
    pages_ = ZeroedPages(std::bit_ceil(slots) * kBytesPerSlot);
    // All the room that came is used: the fewer keys per slot, the shorter the probes.
    slotCount_ = std::bit_floor(pages_.size() / kBytesPerSlot);
  }
  std::uint8_t* Tags() const { return reinterpret_cast<std::uint8_t*>(pages_.data()); }
  std::uint32_t* Positions() const { return reinterpret_cast<std::uint32_t*>(pages_.data() + slotCount_); }

  ZeroedPages pages_;
  std::size_t slotCount_ = 0;
};

}  // namespace dir_listing
