#include "ftp_client/sftp/packet_memory.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using ftp_client::sftp::PacketMemory;

namespace {

// Must be a size that is served with a whole packet block, since the tests count each such request
// as kPacketBlock bytes.
constexpr std::size_t kPacket = 30000;

TEST(PacketMemoryTest, AFreedPacketBlockServesTheNextPacket) {
  PacketMemory memory;
  void* first = memory.Allocate(kPacket);
  ASSERT_NE(first, nullptr);
  memory.Free(first);
  // Asking for the full block size shows that the smaller first request was given a whole block.
  void* second = memory.Allocate(PacketMemory::kPacketBlock);
  EXPECT_EQ(second, first);
  memory.Free(second);
}

TEST(PacketMemoryTest, SparesAreBoundedAndOtherSizesGoBackToTheHeap) {
  PacketMemory memory;
  std::vector<void*> blocks;
  for (std::size_t i = 0; i < PacketMemory::kMaxSpareBlocks + 8; ++i) blocks.push_back(memory.Allocate(kPacket));
  void* small = memory.Allocate(100);
  void* large = memory.Allocate(PacketMemory::kPacketBlock + 1);
  for (void* block : blocks) memory.Free(block);
  EXPECT_EQ(memory.SpareBlocks(), PacketMemory::kMaxSpareBlocks);
  memory.Free(small);
  memory.Free(large);
  memory.Free(nullptr);
  EXPECT_EQ(memory.SpareBlocks(), PacketMemory::kMaxSpareBlocks);
  // The spares serve the next packets before the heap does. Under the leak checker, the
  // blocks that were not kept went back, and the spares go with the object.
  for (std::size_t i = 0; i < PacketMemory::kMaxSpareBlocks; ++i) blocks[i] = memory.Allocate(kPacket);
  EXPECT_EQ(memory.SpareBlocks(), 0u);
  for (std::size_t i = 0; i < PacketMemory::kMaxSpareBlocks; ++i) memory.Free(blocks[i]);
}

TEST(PacketMemoryTest, ReallocationKeepsTheContents) {
  PacketMemory memory;
  const std::string text = "the start of a packet";
  auto* block = static_cast<char*>(memory.Reallocate(nullptr, 64));
  ASSERT_NE(block, nullptr);
  std::memcpy(block, text.c_str(), text.size() + 1);
  // Within a block's room the block stays; beyond it the contents move.
  auto* packet = static_cast<char*>(memory.Reallocate(block, 64));
  EXPECT_EQ(packet, block);
  auto* grown = static_cast<char*>(memory.Reallocate(packet, 2 * PacketMemory::kPacketBlock));
  ASSERT_NE(grown, nullptr);
  EXPECT_EQ(std::string(grown), text);
  memory.Free(grown);
}

TEST(PacketMemoryTest, WhatTheLibraryHoldsAtOnceIsCapped) {
  PacketMemory memory;
  std::vector<void*> blocks;
  while (void* block = memory.Allocate(kPacket)) {
    blocks.push_back(block);
    // Ends the test if the cap does not hold; otherwise the loop would go on until memory ran out.
    ASSERT_LE(blocks.size() * PacketMemory::kPacketBlock, PacketMemory::kMaxHeldBytes);
  }
  EXPECT_EQ(blocks.size(), PacketMemory::kMaxHeldBytes / PacketMemory::kPacketBlock);
  EXPECT_TRUE(memory.Exhausted());
  EXPECT_EQ(memory.Allocate(PacketMemory::kMaxHeldBytes), nullptr);
  memory.Free(blocks.back());
  blocks.pop_back();
  void* again = memory.Allocate(kPacket);  // room again, but the session stays marked
  EXPECT_NE(again, nullptr);
  EXPECT_TRUE(memory.Exhausted());
  memory.Free(again);
  for (void* block : blocks) memory.Free(block);
  PacketMemory fresh;
  // Refused for its size alone, as nothing is held yet.
  EXPECT_EQ(fresh.Allocate(PacketMemory::kMaxHeldBytes + 1), nullptr);
  EXPECT_TRUE(fresh.Exhausted());
}

}  // namespace
