/*
 * Keeps the counted blocks behind "SHAREDMALLOC". Serve tells three requests apart by what the
 * slot holds: an address frees, a size allocates, and neither of them maps the block whose handle
 * is in argument2. A refusal is an empty slot.
 */
#include "sim/host/channels/shared_blocks.h"

#include "base/bits.h"

namespace sim {

// Blocks go however many holders they have. next_handle_ counts on, so that an old handle does not
// come to name a new block.
void SharedBlocks::Clear() {
  for (const auto& [address, block] : blocks_) {
    allocator_.Free(address);
  }
  blocks_.clear();
}

Slot SharedBlocks::Serve(const Slot& request) {
  if (request.address != 0) {
    Free(request.address);
    return request;
  }
  if (request.argument1 > largest_block ||
      (request.argument1 != 0 && refuses && refuses(request.argument2))) {
    return {};
  }
  if (request.argument1 != 0) {
    const Block block = Allocate(request.argument1, request.argument2);
    return {block.address, block.size, block.handle};
  }
  const Block* block = FindByHandle(request.argument2);
  if (block == nullptr) {
    return {};
  }
  ++blocks_.at(block->address).holders;
  return {block->address, block->size, block->handle};
}

SharedBlocks::Block SharedBlocks::Allocate(uint32_t size, uint32_t tag) {
  // A size of 0x5000 takes 0x8000 bytes of memory, while the block still reports 0x5000.
  const uint32_t address = allocator_.Allocate(base::AlignUp(size, kPageBytes), kPageBytes);
  return blocks_[address] = {address, size, tag, next_handle_++, 1};
}

void SharedBlocks::Free(uint32_t address) {
  const auto block = blocks_.find(address);
  if (block == blocks_.end()) {
    Fail("the firmware freed shared memory at {:#x}, which it does not hold", address);
  }
  // A block allocated once and mapped once has two holders, so only the second free gives its
  // memory back.
  if (--block->second.holders == 0) {
    allocator_.Free(address);
    blocks_.erase(block);
  }
}

const SharedBlocks::Block* SharedBlocks::FindByHandle(uint32_t handle) const {
  for (const auto& [address, block] : blocks_) {
    if (block.handle == handle) {
      return &block;
    }
  }
  return nullptr;
}

}  // namespace sim
