// One block for many requests: each request's offset is the sum of the sizes before it, each size
// raised to its alignment, so an offset is as aligned as every earlier size is.

#include "irisk/drivers/board/CAllocatorLinear.h"

#include <cstring>

#include "irisk/drivers/board/neural_buffer_lender.h"
#include "vrm/channel/CSharedMemory.h"
#include "vrm/log/report.h"

namespace irisk {
namespace {

constexpr uint32_t kTag = 0x414C4F43;  // "ALOC"

}  // namespace

CAllocatorLinear::CAllocatorLinear(uint64_t value, Type type) : type(type), value(value) {}

CAllocatorLinear::~CAllocatorLinear() {
  deallocate();
  std::memset(offsets, 0, sizeof(offsets));
  std::memset(requesters, 0, sizeof(requesters));
  total = 0;
  requestCount = 0;
}

int CAllocatorLinear::request(uint64_t* where, uint64_t size, uint32_t alignment) {
  VRM_PRECONDITION(requestCount < kMaxRequests);
  offsets[requestCount] = total;
  requesters[requestCount] = where;
  const uint64_t mask = uint64_t{alignment} - 1;
  total += (size + mask) & ~mask;
  ++requestCount;
  return 1;
}

int CAllocatorLinear::allocate() {
  block = nullptr;
  if (type == kHostSharedMemory && vrm::CSharedMemory::instance != nullptr) {
    block = vrm::CSharedMemory::instance->Malloc(total, kTag);
  } else if (type == kNeuralEngineBuffer && CNeuralBufferLender::lender != nullptr) {
    uint32_t handle = 0;
    block = CNeuralBufferLender::lender->GetIpcSharedBuffer(total, handle);
    ipcHandle = block != nullptr ? static_cast<int32_t>(handle) : -1;
    ipcUnsets = CNeuralBufferLender::lender->UnsetCount();
  }
  const uint64_t base = reinterpret_cast<uint64_t>(block);
  for (uint32_t n = 0; n < requestCount; ++n) {
    *requesters[n] = block != nullptr ? base + offsets[n] : 0;
  }
  return block != nullptr ? 1 : 0;
}

int CAllocatorLinear::deallocate() {
  if (block != nullptr) {
    if (type == kHostSharedMemory) {
      vrm::CSharedMemory::instance->Free(block, kTag);
    } else if (CNeuralBufferLender::lender != nullptr) {
      // The client takes back only a block of the link that lent it, or one that the link's
      // unset kept for this user: any other was freed with its link.
      CNeuralBufferLender::lender->ReturnIpcSharedBuffer(block, static_cast<uint32_t>(ipcHandle),
                                                         ipcUnsets);
    }
  }
  block = nullptr;
  ipcHandle = -1;
  for (uint32_t n = 0; n < requestCount; ++n) {
    requesters[n] = nullptr;
  }
  return 1;
}

}  // namespace irisk
