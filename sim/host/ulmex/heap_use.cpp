// How much of an Ulmex image's kernel heap is in use, read from the heap's own bookkeeping.

#include <cstddef>

#include "sim/host/ulmex/image_memory.h"
#include "sim/host/ulmex/ulmex_host.h"
#include "ulmex/kernel/heap.h"

namespace sim {
namespace {

/// The heap object as the kernel lays it out: its pools, their count, their bytes and the free
/// list. A free block begins with its size, whose two low bits are flags, and the next free block.
struct HeapLayout {
  struct Pool {
    uint64_t start;
    uint64_t length;
  };
  Pool pools[ULXHeap::kMaxPools];
  uint64_t pool_count;
  uint64_t total_bytes;
  uint64_t free_list;
};
static_assert(sizeof(HeapLayout) == sizeof(ULXHeap));

constexpr uint64_t kFlags = 0b11;
constexpr uint64_t kNextFree = sizeof(uint64_t);

}  // namespace

uint64_t UlmexHost::HeapBytesInUse() {
  const Firmware& firmware = core().firmware();
  const ImageMemory image(memory(), loader, firmware);
  const uint64_t heap = image.Word(firmware.AddressOf("gMemoryAllocator"));
  if (heap == 0) {
    return 0;
  }
  uint64_t in_use = image.Word(heap + offsetof(HeapLayout, total_bytes));
  for (uint64_t block = image.Word(heap + offsetof(HeapLayout, free_list)); block != 0;
       block = image.Word(block + kNextFree)) {
    const uint64_t size = image.Word(block) & ~kFlags;
    if (size == 0 || size > in_use) {
      Fail("{}: the heap's free list holds more than its pools", core().name());
    }
    in_use -= size;
  }
  return in_use;
}

}  // namespace sim
