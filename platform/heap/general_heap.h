// A next-fit allocator over a list of blocks with in-place headers.
//
// A header takes one whole unit of the heap's alignment, so with 64-byte units headers and payloads
// never share a cache line. All heaps take one and the same lock. Not for interrupt handlers.
#pragma once

#include <cstddef>

namespace vrm {

struct sHeapBlock;

/// Called after a block's header has been written, for a heap whose headers someone else reads.
using HeapNodeHookFn = void (*)(const void* header, size_t size);

struct sHeap {
  size_t alignment;  // a power of two, 32 or more
  HeapNodeHookFn nodeHook;
  sHeapBlock* first;
  sHeapBlock* rover;  // where the next search starts
  size_t allocatedBytes;
  size_t peakAllocatedBytes;
  size_t freeBytes;
  size_t blockCount;
  size_t allocationCount;
  size_t peakAllocationCount;
};

/// Creates a heap over the region, with its descriptor in the framework heap; null without memory.
sHeap* general_heap_init(HeapNodeHookFn hook, size_t alignment, void* base, size_t size);
/// The same with a descriptor of the caller's.
void general_heap_format(sHeap* heap, HeapNodeHookFn hook, size_t alignment, void* base,
                         size_t size);
/// Adds a region. Its blocks never merge with those of another, even an adjacent one.
void general_heap_append(sHeap* heap, void* base, size_t size);

void* general_malloc(sHeap* heap, size_t size);
/// Ignores null, and anything else that is not an allocated block.
void general_free(sHeap* heap, void* payload);

void general_heap_stats(const sHeap* heap, int (*print)(const char* format, ...));
/// Installs the lock of all heaps; nulls remove it.
void general_heap_multitasking(void (*lock)(void*), void (*unlock)(void*), void* argument);

}  // namespace vrm
