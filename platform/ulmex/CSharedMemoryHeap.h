// Carves cache-aligned blocks out of one range of memory that is shared with the host. It has no
// lock: its callers take turns.

#pragma once

#include "ulmex/kernel/heap.h"
#include "vrm/core/CObject.h"

namespace vrm {

class CSharedMemoryHeap : public CObject {
 public:
  static inline CSharedMemoryHeap* instance = nullptr;

  CSharedMemoryHeap(const char* name, CObject* parent, void* base, size_t heapSize);
  ~CSharedMemoryHeap() override { instance = nullptr; }

  /// Null when no block is free. The tag and the owner are not kept.
  void* Malloc(size_t size, uint32_t tag = 0, const CObject* owner = nullptr);
  void Free(void* address);

 private:
  ULXHeap heap;
};

}  // namespace vrm
