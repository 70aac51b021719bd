/*
 * Hands out heap blocks that carry their capacity in a header just before the memory the caller
 * sees. Free and Reallocate read it back, so neither needs to be told the old size. Spare blocks
 * do not count in held_.
 */
#include "ftp_client/sftp/packet_memory.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace ftp_client::sftp {

namespace {

// Each block starts with its capacity, padded to keep what follows aligned for any type.
constexpr std::size_t kHeader = alignof(std::max_align_t) > sizeof(std::size_t) ? alignof(std::max_align_t)
                                                                                 : sizeof(std::size_t);

std::size_t& CapacityOf(void* block) { return *static_cast<std::size_t*>(block); }
void* BlockOf(void* memory) { return static_cast<char*>(memory) - kHeader; }
void* MemoryOf(void* block) { return static_cast<char*>(block) + kHeader; }

}  // namespace

PacketMemory::PacketMemory() { spare_.reserve(kMaxSpareBlocks); }

PacketMemory::~PacketMemory() {
  for (void* block : spare_) std::free(block);
}

void* PacketMemory::Allocate(std::size_t size) {
  // A request of 5000 bytes gets a whole 49152-byte block, so any spare fits any packet.
  const bool packet = size >= kSmallestPacket && size <= kPacketBlock;
  const std::size_t capacity = packet ? kPacketBlock : size;
  // Written as a subtraction because held_ never passes the cap, while held_ + capacity could wrap
  // for a huge size.
  if (capacity > kMaxHeldBytes - held_) {
    exhausted_ = true;
    return nullptr;
  }
  void* block = nullptr;
  if (packet && !spare_.empty()) {
    block = spare_.back();
    spare_.pop_back();
  } else {
    block = std::malloc(kHeader + capacity);
    if (block == nullptr) return nullptr;
    CapacityOf(block) = capacity;
  }
  held_ += capacity;
  return MemoryOf(block);
}

void PacketMemory::Free(void* memory) {
  if (memory == nullptr) return;
  void* block = BlockOf(memory);
  held_ -= CapacityOf(block);
  // The constructor reserved room for this many spares, so push_back does not allocate here.
  if (CapacityOf(block) == kPacketBlock && spare_.size() < kMaxSpareBlocks) {
    spare_.push_back(block);
  } else {
    std::free(block);
  }
}

void* PacketMemory::Reallocate(void* memory, std::size_t size) {
  if (memory == nullptr) return Allocate(size);
  const std::size_t capacity = CapacityOf(BlockOf(memory));
  if (size <= capacity) return memory;
  void* larger = Allocate(size);
  // As with realloc, the old block stays valid and held when there is no larger one.
  if (larger == nullptr) return nullptr;
  std::memcpy(larger, memory, capacity);
  Free(memory);
  return larger;
}

}  // namespace ftp_client::sftp
