// The temporal filter's reference buffers: two of a channel's own, or up to four that the channels
// share. They are released only once every buffer has come back to its pool, since the video flow
// reads and writes them on every frame.
#include "irisk/flow/CImageFlowWexa.h"
#include "irisk/flow/flow_buffer_layouts.h"
#include "irisk/flow/flow_buffer_pools.h"
#include "irisk/flow/flow_run.h"
#include "vrm/buffers/CBufferPoolStatic.h"
#include "vrm/io/CMultiFilter.h"
#include "vrm/log/report.h"

namespace irisk {
vrm::CBufferPool** CImageFlowWexa::PoolSlot(uint32_t channel, uint32_t filter, uint32_t index) {
  if (channel >= channelCount || filter >= kFilterCount || chDescr[channel].pool == nullptr ||
      chDescr[channel].pool[filter] == nullptr || index >= kFilterArrays[filter].pools) {
    return nullptr;
  }
  return &chDescr[channel].pool[filter][index];
}

int CImageFlowWexa::CTFBufferMalloc(uint32_t channel, uint64_t size, uint64_t stride, bool shared) {
  if (channel >= channelCount || descrCommon == nullptr) {
    return -1;
  }
  if (shared && descrCommon->ctfCount != 0) {
    // The shared references are never regrown: a request must fit in what they are.
    if (size > descrCommon->ctfBufSize || stride > descrCommon->ctfBufStride) {
      VRM_ERROR("%s [ch %u]: shared CTF request %llu/%llu exceeds the buffers of %llu/%llu\n",
                Name(), channel, static_cast<unsigned long long>(size),
                static_cast<unsigned long long>(stride),
                static_cast<unsigned long long>(descrCommon->ctfBufSize),
                static_cast<unsigned long long>(descrCommon->ctfBufStride));
      return -1;
    }
  } else {
    descrCommon->ctfBufSize = size;
    descrCommon->ctfBufStride = stride;
  }
  const sBufferLayout layout =
      TemporalFilterLayout(descrCommon->ctfBufSize, descrCommon->ctfBufStride);
  return shared ? CTFSharedMalloc(channel, layout) : CTFOwnMalloc(channel, layout);
}

vrm::CBufferPoolDiscrete* CImageFlowWexa::CTFPoolMake(uint32_t channel, uint64_t count,
                                                      const sBufferLayout& layout) {
  char name[vrm::CObject::kNameSize];
  const vrm::CObject* namer =
      hVideoFlow != nullptr ? static_cast<const vrm::CObject*>(hVideoFlow) : this;
  namer->NameAppend(name, static_cast<int>(channel), "CTFRef");
  return new vrm::CBufferPoolDiscrete(name, this, count, layout.planes, layout.sizes,
                                      layout.alignments, layout.strides);
}

int CImageFlowWexa::CTFSharedMalloc(uint32_t channel, const sBufferLayout& layout) {
  ctfShared = 1;
  ctfChannels |= uint64_t{1} << channel;
  if (ctfSharedPool == nullptr) {
    ctfSharedPool = CTFPoolMake(channel, kTemporalFilterSharedCount, layout);
  }
  vrm::CBufferPool** slot = PoolSlot(channel, FILTER_VIDEOFLOW, VFLOWWEXA_BUFFER_POOL_CTF);
  if (slot != nullptr) {
    *slot = ctfSharedPool;
  }
  const int status =
      BindPin(Multi(hVideoFlow), channel, ePin::kPool, 0, VFLOWWEXA_BUFFER_POOL_CTF, ctfSharedPool);
  if (descrCommon->ctfCount < kTemporalFilterSharedCount) {
    for (uint64_t n = 0; n < kTemporalFilterOwnCount; ++n) {
      void* buffer = HostMalloc(layout.BufferSize(), kTagTemporalFilter, 0, this);
      if (buffer == nullptr) {
        return CTFMallocFailed(channel, layout);
      }
      descrCommon->ctfBuffer[descrCommon->ctfCount++] = buffer;
      ctfSharedPool->Add(buffer, 0);
    }
  }
  return status;
}

// A reference that the host cannot give (none of that size, or of no size at all) fails the
// request, and what it took so far goes back.
int CImageFlowWexa::CTFMallocFailed(uint32_t channel, const sBufferLayout& layout) {
  VRM_ERROR("%s [ch %u]: no CTF reference of %llu bytes\n", Name(), channel,
            static_cast<unsigned long long>(layout.BufferSize()));
  CTFBufferFree(channel);
  return -1;
}

int CImageFlowWexa::CTFOwnMalloc(uint32_t channel, const sBufferLayout& layout) {
  sImageFlowChDescrWexa& own = chDescrWexa[channel];
  if (own.ctfRefBuffer[0] != nullptr && CTFBufferFree(channel) != 0) {
    return -1;  // the earlier references are still in use
  }
  ctfShared = 0;
  vrm::CBufferPool** slot = PoolSlot(channel, FILTER_VIDEOFLOW, VFLOWWEXA_BUFFER_POOL_CTF);
  VRM_ASSERT_TEXT(slot != nullptr,
                  "chEntry->pool[FILTER_VIDEOFLOW][VFLOWWEXA_BUFFER_POOL_CTF] != 0");
  vrm::CBufferPoolDiscrete* pool = CTFPoolMake(channel, kTemporalFilterOwnCount, layout);
  *slot = pool;
  const int status =
      BindPin(Multi(hVideoFlow), channel, ePin::kPool, 0, VFLOWWEXA_BUFFER_POOL_CTF, pool);
  own.ctfRefBufferSize = layout.BufferSize();
  for (void*& buffer : own.ctfRefBuffer) {
    buffer = HostMalloc(own.ctfRefBufferSize, kTagTemporalFilter, 0, this);
    if (buffer == nullptr) {
      return CTFMallocFailed(channel, layout);
    }
    pool->Add(buffer, 0);
  }
  return status;
}

int CImageFlowWexa::CTFBufferFree(uint32_t channel) {
  if (channel >= channelCount || descrCommon == nullptr) {
    return -1;
  }
  vrm::CBufferPool** slot = PoolSlot(channel, FILTER_VIDEOFLOW, VFLOWWEXA_BUFFER_POOL_CTF);
  if (slot == nullptr) {
    return -1;
  }
  // Whether the channel takes the shared references is its own: the flow's flag tells only what
  // the last request asked, and another channel may have asked for its own since.
  int status = 0;
  if (ctfSharedPool != nullptr && *slot == ctfSharedPool) {
    ctfChannels &= ~(uint64_t{1} << channel);
    if (ctfChannels == 0 && descrCommon->ctfCount != 0) {
      status = CTFSharedRelease(channel);
    }
  } else if (*slot != nullptr) {
    status = CTFOwnRelease(channel, static_cast<vrm::CBufferPoolDiscrete*>(*slot));
  }
  if (status != 0) {
    return status;  // the pool stays where the video flow reads it
  }
  *slot = nullptr;
  BindPin(Multi(hVideoFlow), channel, ePin::kPool, 0, VFLOWWEXA_BUFFER_POOL_CTF, nullptr);
  return 0;
}

int CImageFlowWexa::CTFSharedRelease(uint32_t channel) {
  if (!PoolReturnWait(*this, ctfSharedPool, "shared CTF", channel)) {
    return -1;
  }
  DiscreteEmpty(ctfSharedPool, 64);
  for (uint32_t n = 0; n < descrCommon->ctfCount; ++n) {
    HostFree(descrCommon->ctfBuffer[n]);
  }
  descrCommon->ctfCount = 0;
  delete ctfSharedPool;
  ctfSharedPool = nullptr;
  return 0;
}

int CImageFlowWexa::CTFOwnRelease(uint32_t channel, vrm::CBufferPoolDiscrete* pool) {
  sImageFlowChDescrWexa& own = chDescrWexa[channel];
  if (own.ctfRefBuffer[0] != nullptr) {
    if (!PoolReturnWait(*this, pool, "CTF", channel)) {
      return -1;
    }
    DiscreteEmpty(pool, 64);
    for (void*& buffer : own.ctfRefBuffer) {
      HostFree(buffer);
    }
    own.ctfRefBufferSize = 0;
  }
  delete pool;
  return 0;
}

}  // namespace irisk
