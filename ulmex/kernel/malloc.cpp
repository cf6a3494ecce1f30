// The kernel heap: one ULXHeap under a thread lock, set up by whichever call comes first.

#include <algorithm>
#include <bit>
#include <cstring>

#include "base/bits.h"
#include "ulmex/kernel/debug.h"
#include "ulmex/kernel/heap.h"
#include "ulmex/kernel/lock.h"
#include "ulmex/kernel/parameters.h"

ULXHeap* gMemoryAllocator = nullptr;

namespace {

constexpr size_t kNaturalAlignment = 8;
constexpr size_t kRelocatablePoolAlignment = 64;

/// Lies just before an over-aligned address. No block header can look like the marker.
struct AlignedPrefix {
  static constexpr uint64_t kMarker = 0xab5c155a;

  void* block;
  uint64_t marker;
};

// Each pool has its pages to itself, so that it can be moved.
constexpr size_t kExtraPoolOffset = base::AlignUp(kUlmexConfig.heap_size, ULX_PAGE_SIZE);
alignas(ULX_PAGE_SIZE) [[gnu::section(".bss._ulx_heap")]] uint8_t
    _ulx_heap[kExtraPoolOffset + base::AlignUp(kUlmexConfig.extra_heap_size, ULX_PAGE_SIZE)];

constinit ULXHeap kernel_heap;
constinit ULX_lock heap_lock;

/// Returns the pool's new address, or its old one if the heap region has no room.
uint8_t* relocate_pool(uint8_t* pool, size_t size) {
  const auto address = reinterpret_cast<uintptr_t>(pool);
  if (!base::IsAligned(address | size, kRelocatablePoolAlignment)) {
    ULX_abort("!ASLRHeapAlign");
  }
  uint64_t physical;
  if (ULX_ST_IS_ERROR(ULX_vm_virt_to_phys(address, &physical))) {
    return pool;
  }
  const uintptr_t moved =
      ulx_vm_map_region(ULX_VM_REGION_HEAP, physical, size, ULX_MMU_KERNEL_DATA);
  if (moved == 0) {
    return pool;
  }
  ULX_mmu_unmap(ULX_mmu_page_for_ptr(address), ULX_mmu_pages_for_size(size));
  return reinterpret_cast<uint8_t*>(moved);
}

/// Every pool that has memory moves, the small ones too; the heap then refuses those.
void add_initial_pool(uint8_t* pool, size_t size) {
  if (size == 0) {
    return;
  }
  if (kUlmexConfig.heap_aslr_pages != 0) {
    pool = relocate_pool(pool, size);
  }
  kernel_heap.addToPool(pool, size);
}

void ulx_heap_lazy_init() {
  gMemoryAllocator = &kernel_heap;
  if (unsigned range = kUlmexConfig.heap_aslr_pages; range != 0) {
    // The stack guard is the one random number that an image has at this point.
    const size_t skipped_pages = _ulx_patch__ulx_stack_guard.get() % range;
    ULX_vm_allocate_virtual_space(ULX_VM_REGION_HEAP, skipped_pages * ULX_PAGE_SIZE);
  }
  add_initial_pool(_ulx_heap, kUlmexConfig.heap_size);
  add_initial_pool(_ulx_heap + kExtraPoolOffset, kUlmexConfig.extra_heap_size);
  ULX_ASSERT(ULX_heap_size() >= ULXHeap::kMinPoolBlockSize);
}

/// The kernel heap, locked for the length of an expression or a scope.
class LockedHeap {
 public:
  LockedHeap() : lock_(&heap_lock) {
    const ULX_status lock_status = lock_.status();
    ULX_ASSERT(!ULX_ST_IS_ERROR(lock_status), lock_status, 0);
    if (gMemoryAllocator == nullptr) {
      ulx_heap_lazy_init();
    }
    ULX_ASSERT(gMemoryAllocator != 0);
  }

  ULXHeap* operator->() const { return gMemoryAllocator; }

 private:
  ULX_lock_guard lock_;
};

/// The heap's block behind a pointer that was handed out.
void* block_of(void* pointer) {
  const AlignedPrefix* prefix = static_cast<AlignedPrefix*>(pointer) - 1;
  return prefix->marker == AlignedPrefix::kMarker ? prefix->block : pointer;
}

}  // namespace

ULX_status ULX_heap_add_pool(void* start, size_t length) {
  return LockedHeap()->addToPool(start, length);
}

size_t ULX_heap_size() { return kernel_heap.totalPoolBytes(); }

size_t ULX_heap_free() { return gMemoryAllocator != nullptr ? LockedHeap()->freePoolBytes() : 0; }

void* ulx_malloc(size_t size) { return LockedHeap()->allocateBlock(size); }

void* ulx_calloc(size_t count, size_t size) {
  size_t bytes;
  void* block = __builtin_mul_overflow(count, size, &bytes) ? nullptr : ulx_malloc(bytes);
  return block != nullptr ? memset(block, 0, bytes) : nullptr;
}

void* ulx_aligned_alloc(size_t alignment, size_t size) {
  if (!std::has_single_bit(alignment)) {
    return nullptr;
  }
  if (alignment <= kNaturalAlignment) {
    return ulx_malloc(size);
  }
  size_t bytes;
  if (__builtin_add_overflow(size, alignment + sizeof(AlignedPrefix) - 1, &bytes)) {
    return nullptr;
  }
  void* block = ulx_malloc(bytes);
  if (block == nullptr) {
    return nullptr;
  }
  auto* aligned = reinterpret_cast<AlignedPrefix*>(
      base::AlignUp(reinterpret_cast<uintptr_t>(block) + sizeof(AlignedPrefix), alignment));
  aligned[-1] = {block, AlignedPrefix::kMarker};
  return aligned;
}

void* ulx_realloc(void* pointer, size_t size) {
  LockedHeap heap;
  if (pointer == nullptr || block_of(pointer) == pointer) {
    return heap->resizeBlock(pointer, size);
  }
  // An over-aligned block becomes a plain one.
  auto* block = static_cast<uint8_t*>(block_of(pointer));
  const size_t old_size = block + ULXHeap::payloadSize(block) - static_cast<uint8_t*>(pointer);
  void* moved = heap->allocateBlock(size);
  if (moved != nullptr) {
    memcpy(moved, pointer, std::min(size, old_size));
    heap->releaseBlock(block);
  }
  return moved;
}

void ulx_free(void* pointer) {
  if (pointer != nullptr) {
    LockedHeap()->releaseBlock(block_of(pointer));
  }
}
