#include "vrm/buffers/CBufferPoolStatic.h"

#include "base/address.h"
#include "vrm/bsp/heap.h"
#include "vrm/mmu/CMMU.h"

namespace vrm {

CBufferPoolLocal::CBufferPoolLocal(const char* name, CObject* parent, uint64_t capacity,
                                   uint64_t planes, const uint64_t sizes[],
                                   const uint64_t alignments[], const uint64_t strides[])
    : CBufferPool(name, parent, true, capacity, planes, sizes, alignments, strides) {
  BuffersCreate();
}

void CBufferPoolLocal::Return(CBuffer* buffer) {
  const CReturnNotice notice(*this);
  Enqueue(buffer);
}

void CBufferPoolLocal::Commission(uint64_t tag, void* const addresses[]) {
  CBuffer* buffer = spare_.Take();
  BufferAssign(buffer, tag, addresses);
  ++commissioned_;
  Enqueue(buffer);
}

void CBufferPoolLocal::Recall() {
  if (free_.Count() != commissioned_) {
    Info();
  }
  for (; commissioned_ != 0; --commissioned_) {
    spare_.Put(free_.Take());
  }
}

uint64_t CBufferPoolLocal::MemoryNeeded(uint64_t count, uint64_t planes, const uint64_t sizes[],
                                        const uint64_t alignments[]) {
  uint64_t total = 0;
  for (uint64_t i = 0; i < planes && sizes != nullptr && alignments != nullptr; ++i) {
    if (sizes[i] != 0) {
      total += AlignmentGet(alignments[i]) - 1 + count * ContainerGet(sizes[i], alignments[i]) +
               CMMU::cacheLineSize - 1;
    }
  }
  return total;
}

void CBufferPoolLocal::Layout(void* block, uint64_t index, uint64_t count,
                              void* addresses[]) const {
  const uint64_t start = base::ToAddress(block);
  uint64_t cursor = start;
  for (uint64_t i = 0; i < planeCount_; ++i) {
    if (sizes_[i] == 0) {
      addresses[i] = nullptr;
      continue;
    }
    const uint64_t container = ContainerGet(sizes_[i], alignments_[i]);
    const uint64_t region = ContainerGet(cursor, alignments_[i]);
    addresses[i] = static_cast<uint8_t*>(block) + (region - start) + index * container;
    cursor = region + count * container;
  }
}

void CBufferPoolLocal::LocalUsageInfo() const {
  UsageInfo(Capacity() - free_.Count(), Capacity() - lowWaterMark_);
}

CBufferPoolStatic::CBufferPoolStatic(const char* name, CObject* parent, uint64_t count,
                                     uint64_t planes, const uint64_t sizes[],
                                     const uint64_t alignments[], const uint64_t strides[])
    : CBufferPoolStatic(name, parent, nullptr, PoolSizeGet(count, planes, sizes, alignments), count,
                        planes, sizes, alignments, strides) {}

CBufferPoolStatic::CBufferPoolStatic(const char* name, CObject* parent, void* memory,
                                     uint64_t length, uint64_t count, uint64_t planes,
                                     const uint64_t sizes[], const uint64_t alignments[],
                                     const uint64_t strides[])
    : CBufferPoolLocal(name, parent, count, planes, sizes, alignments, strides) {
  if (memory == nullptr && length != 0) {
    memory = ownBlock_ = vrmMalloc(length);
    VRM_ASSERT(memory != nullptr);
  }
  Configure(memory, 0, count, planes, sizes, alignments, strides);
}

CBufferPoolStatic::~CBufferPoolStatic() {
  Recall();
  vrmFree(ownBlock_);
}

void CBufferPoolStatic::Configure(void* memory, uint64_t /*length*/, uint64_t count,
                                  uint64_t planes, const uint64_t sizes[],
                                  const uint64_t alignments[], const uint64_t strides[]) {
  VRM_ASSERT(count <= Capacity());
  Recall();
  ConfigureInternal(planes, sizes, alignments, strides);
  for (uint64_t index = 0; index < count; ++index) {
    void* addresses[kMaxPlanes];
    Layout(memory, index, count, addresses);
    Commission(0, addresses);
  }
}

void CBufferPoolStatic::Info() const {
  CBufferPool::Info();
  InfoPrint("  buffers internally allocated = %s\n", YesNo(ownBlock_ != nullptr));
  InfoPrint("  available = %d, %s\n", static_cast<int>(free_.Count()), Name());
  LocalUsageInfo();
}

void CBufferPoolDiscrete::Add(void* memory, uint64_t tag) {
  void* addresses[kMaxPlanes];
  Layout(memory, 0, 1, addresses);
  Commission(tag, addresses);
}

void CBufferPoolDiscrete::Configure(uint64_t planes, const uint64_t sizes[],
                                    const uint64_t alignments[], const uint64_t strides[]) {
  Recall();
  ConfigureInternal(planes, sizes, alignments, strides);
}

void CBufferPoolDiscrete::Configure(uint64_t planes, const uint64_t sizes[],
                                    const uint64_t alignments[], const uint64_t strides[],
                                    const sCompressBufferConfig config[]) {
  Recall();
  ConfigureInternal(planes, sizes, alignments, strides, config);
}

void CBufferPoolDiscrete::Info() const {
  CBufferPool::Info();
  InfoPrint("  available = %d\n", static_cast<int>(free_.Count()));
  LocalUsageInfo();
}

CBufferPoolProxy::CBufferPoolProxy(const char* name, CObject* parent, uint64_t capacity,
                                   uint64_t planes, const uint64_t sizes[],
                                   const uint64_t alignments[], const uint64_t strides[])
    : CBufferPool(name, parent, true, capacity, planes, sizes, alignments, strides) {
  BuffersCreate<CBufferProxy>();
}

CBuffer* CBufferPoolProxy::BufferLink(uint64_t tag, CBuffer* buffer, uint64_t planes,
                                      const uint64_t offsets[], const uint64_t sizes[],
                                      const uint64_t strides[], const uint64_t payloads[]) {
  CBuffer* proxy = nullptr;
  if (!spare_.Get(&proxy, kNoWait)) {
    return nullptr;
  }
  void* addresses[kMaxPlanes];
  for (uint64_t i = 0; i < planes; ++i) {
    uint8_t* plane = buffer->Data<uint8_t>(i);
    addresses[i] = plane + offsets[i];
  }
  proxy->Link(tag, planes, addresses, sizes, strides, payloads);
  static_cast<CBufferProxy*>(proxy)->SetRef(buffer);
  return proxy;
}

void CBufferPoolProxy::Return(CBuffer* proxy) {
  const CReturnNotice notice(*this);
  spare_.Put(proxy);
}

}  // namespace vrm
