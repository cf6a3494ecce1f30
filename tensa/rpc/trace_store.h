// Where trace points wait for the host: a pool of buffers of 64 records each, the one being
// filled, and a ring of full ones. Guarded by the client's trace lock.
#pragma once

#include <cstdint>

#include "tensa/abi/back_channel.h"
#include "vrm/core/CHeapArray.h"

namespace tensa {

struct CRPCClient::sTraceStore {
  struct sBuffer {
    sTracePoint points[sTracePointGroup::kMaxPoints];
  };

  explicit sTraceStore(uint32_t buffers) : buffers(buffers), free(buffers), full(buffers) {
    for (uint32_t i = 0; i < buffers; ++i) {
      free[i] = i;
    }
    freeCount = buffers;
  }

  bool Take(uint32_t* index) {
    if (freeCount == 0) {
      return false;
    }
    *index = free[--freeCount];
    return true;
  }
  void Give(uint32_t index) { free[freeCount++] = index; }
  bool Push(uint32_t index) {
    if (fullCount == full.size()) {
      return false;
    }
    full[(fullHead + fullCount++) % full.size()] = index;
    return true;
  }
  uint32_t Pop() {
    const uint32_t index = full[fullHead];
    fullHead = (fullHead + 1) % full.size();
    --fullCount;
    return index;
  }

  vrm::CHeapArray<sBuffer> buffers;
  vrm::CHeapArray<uint32_t> free;
  uint32_t freeCount = 0;
  vrm::CHeapArray<uint32_t> full;
  uint32_t fullHead = 0;
  uint32_t fullCount = 0;
  static constexpr uint32_t kNone = 0xFFFFFFFF;
  uint32_t current = kNone;
  uint32_t currentCount = 0;
};

}  // namespace tensa
