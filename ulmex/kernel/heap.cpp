// The heap's blocks and pools.
//
// A pool is one run of blocks, closed by an end block that reads as allocated. No two free blocks
// are neighbours. The free list is sorted by size, so its first fit is the best fit.

#include "ulmex/kernel/heap.h"

#include <algorithm>
#include <cstring>
#include <span>

#include "base/bits.h"
#include "ulmex/kernel/abort.h"

namespace {

constexpr size_t kWord = sizeof(uint64_t);
constexpr size_t kEndBlockSize = ULXHeap::kMinBlockSize;
constexpr size_t kLargestRequest = SIZE_MAX - 2 * kWord;

size_t block_size_for(size_t payload) {
  return std::max(base::AlignUp(payload + kWord, kWord), ULXHeap::kMinBlockSize);
}

}  // namespace

struct ULXHeap::Block {
  static constexpr uint64_t kFree = 1 << 0;
  static constexpr uint64_t kPreviousFree = 1 << 1;

  uint64_t header;  // the size, header included, and the two flags
  // An allocated block's payload starts here. A free one ends in a copy of its size.
  Block* next_free;
  Block* previous_free;

  static Block* at(uintptr_t address) { return reinterpret_cast<Block*>(address); }
  static Block* of(const void* payload) { return at(reinterpret_cast<uintptr_t>(payload) - kWord); }

  uintptr_t address() const { return reinterpret_cast<uintptr_t>(this); }
  void* payload() { return &next_free; }
  size_t size() const { return header & ~(kFree | kPreviousFree); }
  bool is_free() const { return (header & kFree) != 0; }
  void set_size(size_t size) { header = size | (header & (kFree | kPreviousFree)); }
  uint64_t& footer() const { return *reinterpret_cast<uint64_t*>(address() + size() - kWord); }
  Block* after() const { return at(address() + size()); }
  /// Only where kPreviousFree is set.
  Block* before() const { return at(address() - *reinterpret_cast<uint64_t*>(address() - kWord)); }

  void mark_free() {
    header |= kFree;
    footer() = size();
    after()->header |= kPreviousFree;
  }

  void mark_allocated() {
    header &= ~kFree;
    after()->header &= ~kPreviousFree;
  }

  /// Keeps the first `kept` bytes and returns the rest as a block without flags.
  Block* split(size_t kept) {
    Block* rest = at(address() + kept);
    rest->header = size() - kept;
    set_size(kept);
    return rest;
  }
};

void ULXHeap::checkLinks(const Block* block) const {
  const Block* leads_here = block->previous_free ? block->previous_free->next_free : free_list_;
  if (block->footer() != block->size() || leads_here != block ||
      (block->next_free != nullptr && block->next_free->previous_free != block)) {
    ULX_abort("!Heapblk:%p", static_cast<const void*>(block));
  }
}

void ULXHeap::link(Block* block) {
  Block* previous = nullptr;
  Block* next = free_list_;
  while (next != nullptr && next->size() < block->size()) {
    previous = next;
    next = next->next_free;
  }
  block->previous_free = previous;
  block->next_free = next;
  if (next != nullptr) {
    checkLinks(next);
    next->previous_free = block;
  }
  (previous != nullptr ? previous->next_free : free_list_) = block;
}

void ULXHeap::unlink(Block* block) {
  checkLinks(block);
  (block->previous_free ? block->previous_free->next_free : free_list_) = block->next_free;
  if (block->next_free != nullptr) {
    block->next_free->previous_free = block->previous_free;
  }
}

void ULXHeap::release(Block* block) {
  if (block->is_free()) {
    ULX_abort("!Heapblk:%p", static_cast<void*>(block));
  }
  block->header |= Block::kFree;  // stays behind after a merge, to give a second release away
  if (Block* next = block->after(); next->is_free()) {
    unlink(next);
    block->set_size(block->size() + next->size());
  }
  if ((block->header & Block::kPreviousFree) != 0) {
    Block* previous = block->before();
    unlink(previous);
    previous->set_size(previous->size() + block->size());
    block = previous;
  }
  block->mark_free();
  link(block);
}

void* ULXHeap::allocateBlock(size_t size) {
  if (size > kLargestRequest) {
    return nullptr;
  }
  const size_t needed = block_size_for(size);
  Block* block = free_list_;
  while (block != nullptr && block->size() < needed) {
    block = block->next_free;
  }
  if (block == nullptr) {
    return nullptr;
  }
  unlink(block);
  if (block->size() - needed >= kMinBlockSize) {
    Block* front = block;
    block = front->split(front->size() - needed);
    front->mark_free();
    link(front);
  }
  block->mark_allocated();
  return block->payload();
}

void ULXHeap::releaseBlock(void* payload) {
  if (payload != nullptr) {
    release(Block::of(payload));
  }
}

void* ULXHeap::resizeBlock(void* payload, size_t size) {
  if (payload == nullptr || size > kLargestRequest) {
    return allocateBlock(size);
  }
  const size_t needed = block_size_for(size);
  Block* block = Block::of(payload);
  if (block->size() < needed) {
    Block* next = block->after();
    if (!next->is_free() || block->size() + next->size() < needed) {
      void* moved = allocateBlock(size);
      if (moved != nullptr) {
        memcpy(moved, payload, payloadSize(payload));
        release(block);
      }
      return moved;
    }
    unlink(next);
    block->set_size(block->size() + next->size());
    block->mark_allocated();
  }
  if (block->size() - needed >= kMinBlockSize) {
    release(block->split(needed));
  }
  return payload;
}

size_t ULXHeap::payloadSize(const void* payload) { return Block::of(payload)->size() - kWord; }

size_t ULXHeap::freePoolBytes() const {
  size_t bytes = 0;
  for (const Block* block = free_list_; block != nullptr; block = block->next_free) {
    bytes += block->size();
  }
  return bytes;
}

void ULXHeap::recordPool(Pool added, Pool* below, Pool* above) {
  total_bytes_ += added.length;
  if (below != nullptr && above != nullptr) {
    below->length += added.length + above->length;
    *above = pools_[--pool_count_];
  } else if (below != nullptr) {
    below->length += added.length;
  } else if (above != nullptr) {
    *above = {added.start, added.length + above->length};
  } else {
    pools_[pool_count_++] = added;
  }
}

ULX_status ULXHeap::addToPool(void* start, size_t length) {
  const Pool added{reinterpret_cast<uintptr_t>(start), length};
  if (start == nullptr || length < kMinPoolBlockSize || added.end() < added.start) {
    return ULX_ST_INVALID_PARAMETER;
  }
  Pool* below = nullptr;
  Pool* above = nullptr;
  for (Pool& pool : std::span(pools_, pool_count_)) {
    if (added.start < pool.end() && pool.start < added.end()) {
      return ULX_ST_IN_USE;
    }
    below = pool.end() == added.start ? &pool : below;
    above = pool.start == added.end() ? &pool : above;
  }
  if (below == nullptr && above == nullptr && pool_count_ == kMaxPools) {
    return ULX_ST_NO_MEMORY;
  }

  // The new block takes the place of a lower pool's end block, and runs up to a higher pool's
  // first block.
  Block* block;
  if (below != nullptr) {
    block = Block::at(base::AlignDown(added.start, kWord) - kEndBlockSize);
  } else {
    block = Block::at(base::AlignUp(added.start, kWord));
    block->header = 0;
  }
  uintptr_t end = base::AlignUp(added.end(), kWord);
  if (above == nullptr) {
    end = base::AlignDown(added.end(), kWord) - kEndBlockSize;
    memset(reinterpret_cast<void*>(end), 0, kEndBlockSize);
  }
  block->set_size(end - block->address());
  recordPool(added, below, above);
  release(block);
  return ULX_ST_OK;
}
