#include "platform/ulmex/heap.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <span>

#include "arch/arm64/runtime.h"
#include "base/bits.h"
#include "platform/heap/general_heap.h"
#include "platform/ulmex/services.h"
#include "ulmex/kernel/heap.h"
#include "ulmex/kernel/lock.h"
#include "vrm/bsp/heap.h"

namespace vrm {
namespace {

constexpr size_t kSystemHeapSize = 0x80000;
constexpr size_t kNaturalAlignment = 8;
constexpr size_t kReservedBlockSize = 4;

/// Lies just before a block of VrmAlignedAlloc.
struct sAlignedMark {
  static constexpr uint64_t kMarker = 0xAB5C155A;

  void* block;
  uint64_t marker;
};

struct sRange {
  uintptr_t start;
  size_t size;
};

ULX_lock heapLock;
ULXHeap frameworkHeap;
ULXHeap* gMyMemoryAllocator;
sRange ranges[4];
size_t rangeCount;

ULX_status RangeAdd(void* start, size_t size) {
  if (rangeCount == std::size(ranges)) {
    return ULX_ST_FULL;
  }
  ranges[rangeCount++] = {reinterpret_cast<uintptr_t>(start), size};
  return gMyMemoryAllocator->addToPool(start, size);
}

/// Null also when there is no framework heap.
void* OwnAllocate(size_t size) {
  ULX_lock_guard lock(&heapLock);
  return gMyMemoryAllocator != nullptr ? gMyMemoryAllocator->allocateBlock(size) : nullptr;
}

void* OwnAlignedAllocate(size_t alignment, size_t size) {
  if (alignment <= kNaturalAlignment) {
    return OwnAllocate(size);
  }
  const size_t slack = alignment + sizeof(sAlignedMark) - 1;
  void* block = size + slack > size ? OwnAllocate(size + slack) : nullptr;
  if (block == nullptr) {
    return nullptr;
  }
  auto* aligned = reinterpret_cast<sAlignedMark*>(
      base::AlignDown(reinterpret_cast<uintptr_t>(block) + slack, alignment));
  aligned[-1] = {block, sAlignedMark::kMarker};
  return aligned;
}

}  // namespace

ULX_status VrmHeapInit(void* start, size_t size) {
  if (size <= 2 * kSystemHeapSize) {
    vrm_early_panic(ULX_ST_NO_MEMORY, "initial heap size must > _vrmHeapSystemHeapAllocation * 2!");
  }
  if (const ULX_status status = ULX_heap_add_pool(start, kSystemHeapSize); status != ULX_ST_OK) {
    return status;
  }
  ULX_lock_guard lock(&heapLock);
  gMyMemoryAllocator = &(frameworkHeap = {});
  rangeCount = 0;
  const ULX_status status =
      RangeAdd(static_cast<std::byte*>(start) + kSystemHeapSize, size - kSystemHeapSize);
  OwnAllocate(kReservedBlockSize);  // and never freed
  return status;
}

ULX_status VrmHeapAddExtra(void* start, size_t size) {
  if (size == 0) {
    return ULX_ST_OK;
  }
  ULX_lock_guard lock(&heapLock);
  return gMyMemoryAllocator != nullptr ? RangeAdd(start, size) : ULX_heap_add_pool(start, size);
}

void* VrmMalloc(size_t size) {
  void* block = OwnAllocate(size);
  return block != nullptr ? block : ulx_malloc(size);
}

void* VrmCalloc(size_t count, size_t size) {
  size_t bytes = 0;
  void* block = __builtin_mul_overflow(count, size, &bytes) ? nullptr : OwnAllocate(bytes);
  return block != nullptr ? std::memset(block, 0, bytes) : ulx_calloc(count, size);
}

void* VrmAlignedAlloc(size_t alignment, size_t size) {
  void* block = std::has_single_bit(alignment) ? OwnAlignedAllocate(alignment, size) : nullptr;
  return block != nullptr ? block : ulx_aligned_alloc(alignment, size);
}

void VrmFree(void* block) {
  if (!checkPtrInMyMemoryRange(block, 1)) {
    ulx_free(block);
    return;
  }
  ULX_lock_guard lock(&heapLock);
  sAlignedMark& mark = static_cast<sAlignedMark*>(block)[-1];
  if (mark.marker == sAlignedMark::kMarker) {
    mark.marker = 0;
    block = mark.block;
  }
  gMyMemoryAllocator->releaseBlock(block);
}

bool checkPtrInMyMemoryRange(const void* address, size_t length) {
  ULX_lock_guard lock(&heapLock);
  return std::ranges::any_of(std::span(ranges, rangeCount), [=](const sRange& range) {
    return base::FitsWithin(reinterpret_cast<uintptr_t>(address) - range.start, length, range.size);
  });
}

size_t VrmHeapSize() { return frameworkHeap.totalPoolBytes(); }

size_t VrmHeapfree() {
  ULX_lock_guard lock(&heapLock);
  return frameworkHeap.freePoolBytes();
}

size_t InitialHeapSize() { return ULX_heap_size(); }
size_t InitialHeapUsed() { return ULX_heap_size() - ULX_heap_free(); }
size_t CurrExtraHeapSize() { return VrmHeapSize(); }
size_t CurrExtraHeapUsed() { return VrmHeapSize() - VrmHeapfree(); }

// The same under the names that the framework knows.

int vrmHeapInit(void* base, size_t size) { return static_cast<int>(VrmHeapInit(base, size)); }
int vrmHeapAddExtra(void* base, size_t size) {
  return static_cast<int>(VrmHeapAddExtra(base, size));
}
void* vrmMalloc(size_t size) { return VrmMalloc(size); }
void* vrmCalloc(size_t count, size_t size) { return VrmCalloc(count, size); }
void vrmFree(void* block) { VrmFree(block); }
size_t vrmHeapfree() { return VrmHeapfree(); }
size_t heap_space_free() { return ULX_heap_free() + VrmHeapfree(); }
size_t heap_space_allocated() { return InitialHeapUsed() + CurrExtraHeapUsed(); }

void heap_stats(int (*print)(const char* format, ...)) {
  print("       free memory: %zu [%#zx]\n", heap_space_free(), heap_space_free());
  print("  allocated memory: %zu [%#zx]\n", heap_space_allocated(), heap_space_allocated());
}

/// These two heaps have their own locks; this one is for the others.
void BSP_heap_multitasking(void (*lock)(void*), void (*unlock)(void*), void* argument) {
  general_heap_multitasking(lock, unlock, argument);
}

}  // namespace vrm

void* arch::AllocateForNew(size_t bytes, size_t alignment) {
  return alignment <= alignof(max_align_t) ? vrm::VrmMalloc(bytes)
                                           : vrm::VrmAlignedAlloc(alignment, bytes);
}

void arch::FreeForDelete(void* block) { vrm::VrmFree(block); }
