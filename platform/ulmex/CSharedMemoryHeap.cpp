/*
 * Hands out blocks that start on a 64-byte boundary, each behind a header that leads Free back to
 * the kernel heap's own block.
 */
#include "platform/ulmex/CSharedMemoryHeap.h"

#include "base/bits.h"
#include "vrm/log/report.h"

namespace vrm {
namespace {

constexpr size_t kAlignment = 64;

/// Precedes what the caller gets, and keeps it off the line of the heap's own words.
struct alignas(kAlignment) sBlockHeader {
  void* block;
};

}  // namespace

CSharedMemoryHeap::CSharedMemoryHeap(const char* name, CObject* parent, void* base, size_t heapSize)
    : CObject(name, parent) {
  VRM_ASSERT(instance == 0);
  VRM_ASSERT(heapSize != 0);
  heap.addToPool(base, heapSize);
  instance = this;
}

void* CSharedMemoryHeap::Malloc(size_t size, uint32_t, const CObject*) {
  // Adds 128 bytes: room to align, and the header. A size so large that the sum wraps fails the
  // next test and gives null.
  const size_t padded = size + kAlignment + sizeof(sBlockHeader);
  void* block = padded > size ? heap.allocateBlock(padded) : nullptr;
  if (block == nullptr) {
    return nullptr;
  }
  // A block at 0x1010 puts the header at 0x1040 and the caller's memory at 0x1080.
  auto* header = reinterpret_cast<sBlockHeader*>(
      base::AlignUp(reinterpret_cast<uintptr_t>(block), kAlignment));
  header->block = block;
  return header + 1;
}

void CSharedMemoryHeap::Free(void* address) {
  if (address != nullptr) {
    // Reads the header just before the address, so only addresses from Malloc will do.
    heap.releaseBlock(static_cast<sBlockHeader*>(address)[-1].block);
  }
}

}  // namespace vrm
