#include "platform/heap/general_heap.h"

#include <algorithm>
#include <cstdint>

#include "base/bits.h"
#include "vrm/bsp/heap.h"

namespace vrm {

struct sHeapBlock {
  uintptr_t tag;  // the payload's address, which tells a header from stray bytes, and two flags
  sHeapBlock* previous;
  sHeapBlock* next;
  size_t size;  // of the payload
};

namespace {

constexpr uintptr_t kAllocated = 1;
constexpr uintptr_t kAdjoinsPrevious = 2;

struct {
  void (*lock)(void*);
  void (*unlock)(void*);
  void* argument;
} gLock;

class [[nodiscard]] HeapLock {
 public:
  HeapLock() {
    if (gLock.lock != nullptr) {
      gLock.lock(gLock.argument);
    }
  }
  ~HeapLock() {
    if (gLock.lock != nullptr) {
      gLock.unlock(gLock.argument);
    }
  }
};

uintptr_t Payload(const sHeap& heap, const sHeapBlock* block) {
  return reinterpret_cast<uintptr_t>(block) + heap.alignment;
}

bool IsFree(const sHeap& heap, const sHeapBlock* block) {
  return block != nullptr && (block->tag & ~kAdjoinsPrevious) == Payload(heap, block);
}

void Changed(const sHeap& heap, const sHeapBlock* block) {
  if (block != nullptr && heap.nodeHook != nullptr) {
    heap.nodeHook(block, heap.alignment);
  }
}

/// Turns a region into one free block. Null when not even a header fits.
sHeapBlock* AddRegion(sHeap& heap, void* base, size_t size, sHeapBlock* previous) {
  const auto start = reinterpret_cast<uintptr_t>(base);
  auto* block = reinterpret_cast<sHeapBlock*>(base::AlignUp(start, heap.alignment));
  const uintptr_t payload = Payload(heap, block);
  if (start + size < payload) {
    return nullptr;
  }
  *block = {.tag = payload, .previous = previous, .next = nullptr, .size = start + size - payload};
  heap.freeBytes += block->size;
  ++heap.blockCount;
  Changed(heap, block);
  return block;
}

sHeapBlock* Following(const sHeap& heap, const sHeapBlock* block) {
  return block->next != nullptr ? block->next : heap.first;
}

sHeapBlock* FindFit(const sHeap& heap, size_t need) {
  sHeapBlock* block = heap.rover;
  while (block != nullptr && !(block->size >= need && IsFree(heap, block))) {
    block = Following(heap, block);
    if (block == heap.rover) {
      return nullptr;
    }
  }
  return block;
}

/// Leaves `block` with `keep` bytes and makes a free block of the rest.
void Split(sHeap& heap, sHeapBlock* block, size_t keep) {
  auto* rest = reinterpret_cast<sHeapBlock*>(Payload(heap, block) + keep);
  *rest = {.tag = Payload(heap, rest) | kAdjoinsPrevious,
           .previous = block,
           .next = block->next,
           .size = block->size - keep - heap.alignment};
  Changed(heap, rest);
  block->next = rest;
  block->size = keep;
  if (rest->next != nullptr) {
    rest->next->previous = rest;
    Changed(heap, rest->next);
  }
  heap.freeBytes -= heap.alignment;
  ++heap.blockCount;
}

/// Lets `block` swallow its successor when both are free and lie side by side.
bool MergeWithNext(sHeap& heap, sHeapBlock* block) {
  if (!IsFree(heap, block) || !IsFree(heap, block->next) ||
      (block->next->tag & kAdjoinsPrevious) == 0) {
    return false;
  }
  block->size += heap.alignment + block->next->size;
  block->next = block->next->next;
  if (block->next != nullptr) {
    block->next->previous = block;
  }
  heap.freeBytes += heap.alignment;
  --heap.blockCount;
  return true;
}

}  // namespace

void general_heap_multitasking(void (*lock)(void*), void (*unlock)(void*), void* argument) {
  gLock = {lock, unlock, argument};
}

void general_heap_format(sHeap* heap, HeapNodeHookFn hook, size_t alignment, void* base,
                         size_t size) {
  *heap = {.alignment = alignment, .nodeHook = hook};
  heap->first = heap->rover = AddRegion(*heap, base, size, nullptr);
}

sHeap* general_heap_init(HeapNodeHookFn hook, size_t alignment, void* base, size_t size) {
  auto* heap = static_cast<sHeap*>(vrmMalloc(sizeof(sHeap)));
  if (heap != nullptr) {
    general_heap_format(heap, hook, alignment, base, size);
  }
  return heap;
}

void general_heap_append(sHeap* heap, void* base, size_t size) {
  HeapLock lock;
  sHeapBlock* last = heap->rover;
  while (last->next != nullptr) {
    last = last->next;
  }
  last->next = AddRegion(*heap, base, size, last);
  Changed(*heap, last);
}

void* general_malloc(sHeap* heap, size_t size) {
  const size_t need = base::AlignUp(size, heap->alignment);
  if (need < size) {
    return nullptr;
  }
  HeapLock lock;
  sHeapBlock* block = FindFit(*heap, need);
  if (block == nullptr) {
    return nullptr;
  }
  if (block->size - need > heap->alignment) {
    Split(*heap, block, need);
  }
  heap->rover = Following(*heap, block);
  heap->freeBytes -= block->size;
  heap->allocatedBytes += block->size;
  ++heap->allocationCount;
  heap->peakAllocatedBytes = std::max(heap->peakAllocatedBytes, heap->allocatedBytes);
  heap->peakAllocationCount = std::max(heap->peakAllocationCount, heap->allocationCount);
  block->tag |= kAllocated;
  Changed(*heap, block);
  return reinterpret_cast<void*>(Payload(*heap, block));
}

void general_free(sHeap* heap, void* payload) {
  const auto address = reinterpret_cast<uintptr_t>(payload);
  if (payload == nullptr || !base::IsAligned(address, heap->alignment)) {
    return;
  }
  HeapLock lock;
  auto* block = reinterpret_cast<sHeapBlock*>(address - heap->alignment);
  if ((block->tag & ~kAdjoinsPrevious) != (address | kAllocated)) {
    return;
  }
  block->tag &= ~kAllocated;
  --heap->allocationCount;
  heap->allocatedBytes -= block->size;
  heap->freeBytes += block->size;

  if (MergeWithNext(*heap, block->previous)) {
    block = block->previous;
  }
  MergeWithNext(*heap, block);
  Changed(*heap, block);
  Changed(*heap, block->next);
  heap->rover = block;
}

void general_heap_stats(const sHeap* heap, int (*print)(const char* format, ...)) {
  // Printing may allocate or wait, so it works on a copy.
  const sHeap now = [heap] {
    HeapLock lock;
    return *heap;
  }();
  print("\n    HEAP head node: %p\n", now.first);
  print("         last node: %p\n", now.rover);
  print("       free memory: %zu [%#zx]\n", now.freeBytes, now.freeBytes);
  print("  allocated memory: %zu [%#zx]\n", now.allocatedBytes, now.allocatedBytes);
  print("     memory blocks: %zu\n", now.blockCount);
  print("  allocated blocks: %zu\n", now.allocationCount);
  print("      allocated wm: %zu [%#zx]\n", now.peakAllocatedBytes, now.peakAllocatedBytes);
  print("    used blocks wm: %zu\n", now.peakAllocationCount);
}

}  // namespace vrm
