// A best-fit heap with boundary tags, and the kernel's one instance of it.

#pragma once

#include <cstddef>
#include <cstdint>

#include "ulmex/kernel/status.h"

/// Has no lock of its own. A zero-filled object is an empty heap. Blocks are 8-byte aligned. A
/// damaged free list stops the firmware with "!Heapblk".
class ULXHeap {
 public:
  static constexpr size_t kMinBlockSize = 32;
  static constexpr size_t kMinPoolBlockSize = 4096;
  static constexpr size_t kMaxPools = 8;

  /// A range that touches a pool joins it.
  ULX_status addToPool(void* start, size_t length);

  /// Null when no block is large enough.
  void* allocateBlock(size_t size);
  void releaseBlock(void* payload);
  /// Grows or shrinks the block, in place if possible. On failure the old block stays valid.
  void* resizeBlock(void* payload, size_t size);

  static size_t payloadSize(const void* payload);
  size_t freePoolBytes() const;
  size_t totalPoolBytes() const { return total_bytes_; }

 private:
  struct Block;
  struct Pool {
    uintptr_t start;
    size_t length;

    uintptr_t end() const { return start + length; }
  };

  void link(Block* block);
  void unlink(Block* block);
  void checkLinks(const Block* block) const;
  void release(Block* block);
  void recordPool(Pool added, Pool* below, Pool* above);

  Pool pools_[kMaxPools] = {};
  size_t pool_count_ = 0;
  size_t total_bytes_ = 0;
  Block* free_list_ = nullptr;  // ascending by size
};

/// The kernel heap; null until its first use.
extern ULXHeap* gMemoryAllocator;

// The calls below take the heap lock, so they are not for interrupt handlers.

ULX_status ULX_heap_add_pool(void* start, size_t length);
size_t ULX_heap_size();
size_t ULX_heap_free();

/// In an image, `malloc` and its kin and `operator new` are these. A native program keeps the
/// host's allocator under those names, so a block must go back the way it came.
void* ulx_malloc(size_t size);
void* ulx_calloc(size_t count, size_t size);
void* ulx_aligned_alloc(size_t alignment, size_t size);
void* ulx_realloc(void* pointer, size_t size);
void ulx_free(void* pointer);
