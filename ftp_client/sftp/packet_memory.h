// Memory for libssh2's packets, given to the library through its allocation callbacks.
#pragma once

#include <cstddef>
#include <vector>

namespace ftp_client::sftp {

// The library takes a buffer from the heap for every packet it sends or receives (up to
// about 35 KB) and gives it back at once. A heap that grows and shrinks at that pace has
// every new page fault in: a sixth of a transfer's time. Blocks of packet size are kept for
// the next packet instead, a bounded number of them; other sizes go to the heap as usual.
// What the library holds at once is capped: a server that sends more than it was asked for,
// faster than it is taken (packets nobody waits for are dropped as they come), ends its
// session, not the job's memory.
class PacketMemory {
 public:
  PacketMemory();
  ~PacketMemory();
  PacketMemory(const PacketMemory&) = delete;
  PacketMemory& operator=(const PacketMemory&) = delete;

  void* Allocate(std::size_t size);
  void Free(void* memory);
  void* Reallocate(void* memory, std::size_t size);

  static constexpr std::size_t kPacketBlock = 48 * 1024;
  // Smaller requests are not packets: the heap serves them well.
  static constexpr std::size_t kSmallestPacket = 4 * 1024;
  // Enough for the packets of the largest block a transfer keeps in flight.
  static constexpr std::size_t kMaxSpareBlocks = 48;
  // Many times what a transfer keeps in flight.
  static constexpr std::size_t kMaxHeldBytes = 32 * 1024 * 1024;

  // Whether an allocation was refused because the library held too much.
  bool Exhausted() const { return exhausted_; }
  // The blocks kept for the next packets: what the session's memory stays above the heap's.
  std::size_t SpareBlocks() const { return spare_.size(); }

 private:
  std::vector<void*> spare_;  // whole blocks, header included
  std::size_t held_ = 0;      // the capacity of the blocks the library holds
  bool exhausted_ = false;
};

}  // namespace ftp_client::sftp
