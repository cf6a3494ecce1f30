// The depth engine's buffers, the infrared depth buffers of the front camera, and the
// high-resolution thumbnails and hue maps of the capture filter and the frame history.
#include "irisk/bases/proxies/CICBase.h"
#include "irisk/flow/CImageFlowWexa.h"
#include "irisk/flow/flow_buffer_layouts.h"
#include "irisk/flow/flow_buffer_pools.h"
#include "irisk/flow/flow_run.h"
#include "vrm/buffers/CBufferPoolStatic.h"
#include "vrm/io/CMultiFilter.h"
#include "vrm/log/report.h"

namespace irisk {
namespace {

constexpr uint64_t kOwnThumbnailCapacity = 29;
constexpr uint64_t kSharedThumbnailCapacity = 87;

}  // namespace

int CImageFlowWexa::AllocatePDEBuffers() {
  if (descrCommon == nullptr) {
    return -1;
  }
  if (descrCommon->pdeBuffer == nullptr) {
    descrCommon->pdeBuffer = StaticBlockMake(*this, commonPools[kCommonVFlowPDE], kPDEBufferCount,
                                             PDELayout(), kTagPDE, "descrCommon->pdeBuffer");
  }
  return 0;
}

int CImageFlowWexa::AllocateBufForIR() {
  if (descrCommon == nullptr) {
    return -1;
  }
  if (descrCommon->irBuffer == nullptr) {
    descrCommon->irBuffer = StaticBlockMake(*this, commonPools[kCommonIRPDE], kIRBufferCount,
                                            IRLayout(), kTagIR, "descrCommon->irBuffer");
  }
  return 0;
}

int CImageFlowWexa::ReleaseBufForIR() {
  if (descrCommon == nullptr || descrCommon->irBuffer == nullptr) {
    return 0;
  }
  vrm::CBufferPool* pool = commonPools[kCommonIRPDE];
  // The depth engine may still write the buffers that are out; their memory stays until a later
  // release finds them back.
  if (!PoolReturnWait(*this, pool, "IR", 3)) {
    return -1;
  }
  StaticEmpty(pool, kRawAlignment);
  HostFree(descrCommon->irBuffer);
  return 0;
}

int CImageFlowWexa::ThumbnailBufCountSet(uint32_t /*channel*/, uint64_t count) {
  if (descrCommon == nullptr) {
    return -1;
  }
  descrCommon->thumbnailBufCount = static_cast<uint32_t>(count);
  return 0;
}

int CImageFlowWexa::AllocateBufForSifr(uint32_t channel, uint32_t width, uint32_t height) {
  if (channel >= channelCount || descrCommon == nullptr || chDescr[channel].hIC == nullptr) {
    return -1;
  }
  const bool shared = chDescr[channel].commonHRBuffer != 0;
  const uint64_t capacity = shared ? kSharedThumbnailCapacity : kOwnThumbnailCapacity;
  uint64_t count = descrCommon->thumbnailBufCount;
  if (count > capacity) {
    VRM_ERROR("%s [ch %u]: %llu thumbnails asked, %llu held at most\n", Name(), channel,
              static_cast<unsigned long long>(count), static_cast<unsigned long long>(capacity));
    count = capacity;
  }
  const int thumbnails = ThumbnailsAllocate(channel, shared, count, width, height);
  if (thumbnails != 0) {
    return thumbnails;
  }
  return HueMapsAllocate(channel, shared, HueMapCount(count), width, height);
}

int CImageFlowWexa::ThumbnailsAllocate(uint32_t channel, bool shared, uint64_t count,
                                       uint32_t width, uint32_t height) {
  sImageFlowChDescrWexa& own = chDescrWexa[channel];
  const sBufferLayout layout = ThumbnailLayout(width, height);
  vrm::CBufferPool* pool = nullptr;
  if (shared) {
    pool = commonPools[kCommonFEPThumb];
    if (descrCommon->thumbnailBuffer == nullptr) {
      descrCommon->thumbnailBuffer = StaticBlockMake(*this, pool, count, layout, kTagThumbnail,
                                                     "descrCommon->thumbnailBuffer != 0");
    } else if (pool != nullptr &&
               (pool->SizeGet(0) < layout.sizes[0] || pool->Capacity() < count)) {
      // The shared block is laid out once, for the first channel; a larger one would overrun it.
      VRM_ERROR("%s [ch %u]: thumbnails of %u x %u do not fit the shared block\n", Name(), channel,
                width, height);
      return -1;
    }
  } else {
    pool = PoolAt(channel, FILTER_IC, CIC_POOL_FEP_THUMB);
    HostFree(own.thumbnailBuffer);
    own.thumbnailBuffer = StaticBlockMake(*this, pool, count, layout, kTagThumbnail,
                                          "chEntryWexa->thumbnailBuffer != 0");
  }
  return BindPin(Capture(chDescr[channel].hIC), channel, ePin::kPool, 0, CIC_POOL_FEP_THUMB, pool);
}

int CImageFlowWexa::HueMapsAllocate(uint32_t channel, bool shared, uint64_t count, uint32_t width,
                                    uint32_t height) {
  sImageFlowChDescrWexa& own = chDescrWexa[channel];
  const sBufferLayout layout = HueMapLayout(width, height);
  vrm::CBufferPool* pool = nullptr;
  if (shared) {
    pool = commonPools[kCommonHueMap];
    if (descrCommon->hueMapBuffer == nullptr && pool != nullptr) {
      descrCommon->hueMapBuffer =
          StaticBlockMake(*this, pool, count, layout, kTagHueMap, "descrCommon->hueMapBuffer");
    } else if (pool != nullptr &&
               (pool->SizeGet(0) < layout.sizes[0] || pool->Capacity() < count)) {
      VRM_ERROR("%s [ch %u]: hue maps of %u x %u do not fit the shared block\n", Name(), channel,
                width, height);
      return -1;
    }
  } else {
    pool = PoolAt(channel, FILTER_TIMEMACHINE, CTIMEMACHINE_POOL_HUEMAP);
    HostFree(own.hueMapBuffer);
    own.hueMapBuffer =
        StaticBlockMake(*this, pool, count, layout, kTagHueMap, "chEntryWexa->hueMapBuffer != 0");
  }
  return BindPin(Multi(hTimeMachine), channel, ePin::kPool, 0, CTIMEMACHINE_POOL_HUEMAP, pool);
}

int CImageFlowWexa::ReleaseBufForSifr(uint32_t channel) {
  if (channel >= channelCount || descrCommon == nullptr) {
    return 0;
  }
  sImageFlowChDescrWexa& own = chDescrWexa[channel];
  if (own.thumbnailBuffer != nullptr) {
    StaticEmpty(PoolAt(channel, FILTER_IC, CIC_POOL_FEP_THUMB), 64);
    HostFree(own.thumbnailBuffer);
  }
  if (own.hueMapBuffer != nullptr) {
    StaticEmpty(PoolAt(channel, FILTER_TIMEMACHINE, CTIMEMACHINE_POOL_HUEMAP), 64);
    HostFree(own.hueMapBuffer);
  }
  if (startedChannelCnt == 0) {
    if (descrCommon->thumbnailBuffer != nullptr) {
      StaticEmpty(commonPools[kCommonFEPThumb], 64);
      HostFree(descrCommon->thumbnailBuffer);
    }
    if (descrCommon->hueMapBuffer != nullptr) {
      StaticEmpty(commonPools[kCommonHueMap], 64);
      HostFree(descrCommon->hueMapBuffer);
    }
  }
  return 0;
}

}  // namespace irisk
