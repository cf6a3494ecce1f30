// The capture filter's local raw buffers, in its own pools or in the common sets that cameras of a
// group share, and the split phase-detection buffers that lie beside them.
#include <algorithm>
#include <initializer_list>

#include "irisk/bases/proxies/CICBase.h"
#include "irisk/flow/CImageFlowWexa.h"
#include "irisk/flow/flow_buffer_layouts.h"
#include "irisk/flow/flow_buffer_pools.h"
#include "vrm/buffers/CBufferPoolStatic.h"
#include "vrm/log/CLogger.h"
#include "vrm/log/report.h"

namespace irisk {
namespace {

constexpr uint32_t kCommonRawMask =
    1u << RAW_POOL_COMMON_DUAL_PRIME | 1u << RAW_POOL_COMMON_SLAVE_SHARE;
constexpr uint64_t kOwnRawCapacity = 29;
constexpr uint64_t kStillRawCapacity = 6;
constexpr uint64_t kSplitPdCapacity = 29;

const char* const kCommonRawMissing[kCommonLocalRawSets] = {
    "commonRawBuffer[RAW_POOL_COMMON_DUAL_PRIME][i]",
    "commonRawBuffer[RAW_POOL_COMMON_DUAL_PRIME_STILL][i]",
    "commonRawBuffer[RAW_POOL_COMMON_SLAVE_SHARE][i]",
};

}  // namespace

bool CImageFlowWexa::UsesCommonRaw(uint32_t channel) const {
  return (chDescrWexa[channel].localRawPools & kCommonRawMask) != 0;
}

int CImageFlowWexa::LocalRawPoolSelect(uint32_t channel, eLocalRawPool pool) {
  if (channel >= channelCount || pool >= 32) {
    return -1;
  }
  chDescrWexa[channel].localRawPools |= 1u << pool;
  return 0;
}

int CImageFlowWexa::AllocateRawBuf(uint32_t channel, vrm::CBufferPool* pool, uint64_t& count,
                                   uint64_t& size, uint64_t wanted, void** addresses,
                                   uint64_t capacity, uint64_t stride, uint64_t width,
                                   uint64_t lines) {
  auto* discrete = static_cast<vrm::CBufferPoolDiscrete*>(pool);
  if (discrete == nullptr) {
    return -1;
  }
  if (wanted > std::min(capacity, discrete->Capacity())) {
    // More than the pool and its address table hold would overrun the table and block in Add.
    VRM_ERROR("%s [ch %u]: %llu raw buffers asked, %llu held at most\n", Name(), channel,
              static_cast<unsigned long long>(wanted),
              static_cast<unsigned long long>(std::min(capacity, discrete->Capacity())));
    wanted = std::min(capacity, discrete->Capacity());
  }
  const bool compressed = chDescrWexa[channel].rawCompressed != 0;
  const sBufferLayout layout = LocalRawLayout(stride, width, lines, compressed);
  const uint64_t total = layout.sizes[0];
  if (size < total) {
    discrete->Configure(0, nullptr, nullptr, nullptr);
    for (uint64_t n = 0; n < count; ++n) {
      HostFree(addresses[n]);
    }
    count = 0;
    size = total;
  }
  const uint32_t tag = UsesCommonRaw(channel) ? kTagLocalRawCommon : kTagLocalRawOwn;
  int result = 0;
  for (uint64_t n = count; n < wanted; ++n) {
    addresses[n] = HostMalloc(layout.BufferSize(), tag, 1, this);
    if (addresses[n] == nullptr) {
      // The size follows the host's request; the pool keeps what the host could give.
      VRM_ERROR("%s [ch %u]: no raw buffer of %llu bytes\n", Name(), channel,
                static_cast<unsigned long long>(layout.BufferSize()));
      wanted = n;
      result = -1;
      break;
    }
  }
  count = std::max(count, wanted);
  if (compressed) {
    discrete->Configure(layout.planes, layout.sizes, layout.alignments, layout.strides,
                        layout.compression);
  } else {
    discrete->Configure(layout.planes, layout.sizes, layout.alignments, layout.strides);
  }
  for (uint64_t n = 0; n < count; ++n) {
    discrete->Add(addresses[n], 0);
  }
  return result;
}

int CImageFlowWexa::ImageCaptureLocalRawOutEnable(uint32_t channel, uint32_t stride, uint32_t width,
                                                  uint32_t lines, uint32_t count, bool compressed,
                                                  bool still, bool slaveShare) {
  if (channel >= channelCount || chDescr[channel].hIC == nullptr) {
    return -1;
  }
  sImageFlowChDescrWexa& own = chDescrWexa[channel];
  CICBase* capture = chDescr[channel].hIC;
  own.rawCompressed = compressed ? 1 : 0;
  if (UsesCommonRaw(channel)) {
    const eLocalRawPool which = slaveShare ? RAW_POOL_COMMON_SLAVE_SHARE
                                : still    ? RAW_POOL_COMMON_DUAL_PRIME_STILL
                                           : RAW_POOL_COMMON_DUAL_PRIME;
    sCommonLocalRaw& set = commonLocalRaw[which];
    if (set.commonRawBufCount == 0) {
      if (AllocateRawBuf(channel, set.pool, set.commonRawBufCount, set.commonRawBufSize, count,
                         set.commonRawBuffer, sCommonLocalRaw::kBuffers, stride, width,
                         lines) != 0) {
        return -1;
      }
    } else if (LocalRawLayout(stride, width, lines, compressed).sizes[0] > set.commonRawBufSize) {
      // The set's buffers are shared and never regrown.
      VRM_ERROR("%s [ch %u]: local raw of %u x %u does not fit the common set's buffers\n", Name(),
                channel, stride, lines);
      return -1;
    }
    const uint64_t index = slaveShare ? CIC_POOL_LOCAL_OPTIMIZED_RAW
                           : still    ? CIC_POOL_STILL_LOCAL_RAW
                                      : CIC_POOL_LOCAL_RAW;
    return BindPin(Capture(capture), channel, ePin::kPool, 0, index, set.pool);
  }
  const uint64_t index = still ? CIC_POOL_STILL_LOCAL_RAW : CIC_POOL_LOCAL_RAW;
  vrm::CBufferPool* pool = PoolAt(channel, FILTER_IC, index);
  const int status =
      still
          ? AllocateRawBuf(channel, pool, own.icStillRawBufferCount, own.icStillRawBufferSize,
                           count, own.icStillRawBufferOut, kStillRawCapacity, stride, width, lines)
          : AllocateRawBuf(channel, pool, own.icRawBufferCount, own.icRawBufferSize, count,
                           own.icRawBufferOut, kOwnRawCapacity, stride, width, lines);
  if (status != 0) {
    return status;
  }
  return BindPin(Capture(capture), channel, ePin::kPool, 0, index, pool);
}

int CImageFlowWexa::ImageCaptureLocalRawOutDisable(uint32_t channel) {
  if (channel >= channelCount) {
    return 0;
  }
  const uint64_t alignment =
      chDescrWexa[channel].rawCompressed != 0 ? kRawCompressedAlignment : kRawAlignment;
  if (UsesCommonRaw(channel)) {
    for (uint32_t other = 0; other < channelCount; ++other) {
      if (other != channel && UsesCommonRaw(other) && chDescr[other].channelStarted != 0) {
        return 0;
      }
    }
    return CommonRawRelease(channel, alignment);
  }
  return OwnRawRelease(channel, alignment);
}

// A buffer still out after the bounded wait may yet be written by a DMA (a frame given up while
// its engine job ran): its pool and memory are kept as they are, and the release answers -1.

int CImageFlowWexa::CommonRawRelease(uint32_t channel, uint64_t alignment) {
  int result = 0;
  for (unsigned which = 0; which < kCommonLocalRawSets; ++which) {
    sCommonLocalRaw& set = commonLocalRaw[which];
    if (set.commonRawBufCount == 0) {
      continue;
    }
    for (uint64_t n = 0; n < set.commonRawBufCount; ++n) {
      VRM_ASSERT_TEXT(set.commonRawBuffer[n] != nullptr, kCommonRawMissing[which]);
    }
    if (!PoolReturnWait(*this, set.pool, "common raw", channel)) {
      result = -1;
      continue;
    }
    DiscreteEmpty(set.pool, alignment);
    for (uint64_t n = 0; n < set.commonRawBufCount; ++n) {
      HostFree(set.commonRawBuffer[n]);
    }
    set.commonRawBufCount = 0;
  }
  if (result == 0) {
    for (uint64_t c = 0; c < channelCount; ++c) {
      chDescrWexa[c].localRawPools = 0;
    }
  }
  return result;
}

int CImageFlowWexa::OwnRawRelease(uint32_t channel, uint64_t alignment) {
  sImageFlowChDescrWexa& own = chDescrWexa[channel];
  int result = 0;
  // Empties the pools of one family of buffers and frees them, unless a buffer stays out.
  const auto release = [&](std::initializer_list<uint32_t> pools, const char* what, void** buffers,
                           uint64_t& count) {
    if (count == 0) {
      return false;
    }
    for (uint32_t index : pools) {
      if (!PoolReturnWait(*this, PoolAt(channel, FILTER_IC, index), what, channel)) {
        result = -1;
        return false;
      }
    }
    for (uint32_t index : pools) {
      DiscreteEmpty(PoolAt(channel, FILTER_IC, index), alignment);
    }
    for (uint64_t n = 0; n < count; ++n) {
      HostFree(buffers[n]);
    }
    count = 0;
    return true;
  };
  for (uint64_t n = 0; n < own.icRawBufferCount; ++n) {
    VRM_ASSERT_TEXT(own.icRawBufferOut[n] != nullptr, "chEntryOrvak->icRawBufferOut[i]");
  }
  release({CIC_POOL_LOCAL_RAW, CIC_POOL_LOCAL_OPTIMIZED_RAW}, "raw", own.icRawBufferOut,
          own.icRawBufferCount);
  // The split phase-detection buffers go with the raw output, as many as were made: they need
  // not match the raw buffers in number, nor come with them.
  if (release({CIC_POOL_SPLIT_PD_LOCAL}, "split PD", own.splitPdBuffer, own.splitPdCount)) {
    own.splitPdSize = 0;
  }
  for (uint64_t n = 0; n < own.icStillRawBufferCount; ++n) {
    VRM_ASSERT_TEXT(own.icStillRawBufferOut[n] != nullptr, "chEntryOrvak->icStillRawBufferOut[i]");
  }
  release({CIC_POOL_STILL_LOCAL_RAW}, "still raw", own.icStillRawBufferOut,
          own.icStillRawBufferCount);
  return result;
}

int CImageFlowWexa::AllocateBufForSplitPD(uint32_t channel, uint32_t total, uint32_t packet,
                                          uint32_t count) {
  if (channel >= channelCount || chDescr[channel].hIC == nullptr) {
    return -1;
  }
  sSplitPDGeometry geometry{};
  if (!SplitPDGeometryGet(total, packet, &geometry)) {
    VRM_ERROR("%s [ch %u]: split PD packets of 0 bytes\n", Name(), channel);
    return -1;
  }
  if (const vrm::CBufferPool* host = PoolAt(channel, FILTER_IC, CIC_POOL_SPLIT_PD);
      host != nullptr && host->BufferInPoolGet() != 0) {
    vrm::CLogger::Print(
        "%s AllocateBufForSplitPD ch %u host buf %p {sz %ld, std %ld, algn %ld, "
        "blks %ld\n",
        Name(), channel, static_cast<const void*>(host), static_cast<long>(host->SizeGet(0)),
        static_cast<long>(host->StrideGet(0)), static_cast<long>(64),
        static_cast<long>(host->Capacity()));
    return 0;
  }
  vrm::CLogger::Print("%s AllocateBufForSplitPD ch %u total %u pkt %u\n", Name(), channel, total,
                      packet);
  sImageFlowChDescrWexa& own = chDescrWexa[channel];
  vrm::CBufferPool* pool = PoolAt(channel, FILTER_IC, CIC_POOL_SPLIT_PD_LOCAL);
  if (AllocateRawBuf(channel, pool, own.splitPdCount, own.splitPdSize, count, own.splitPdBuffer,
                     kSplitPdCapacity, geometry.stride, geometry.width, geometry.lines) != 0) {
    return -1;  // the camera has no split phase-detection pool
  }
  return BindPin(Capture(chDescr[channel].hIC), channel, ePin::kPool, 0, CIC_POOL_SPLIT_PD_LOCAL,
                 pool);
}

uint64_t CImageFlowWexa::PreviewOutputStrideGet(uint32_t channel, uint32_t scaler) const {
  if (channel >= channelCount) {
    return 0;
  }
  const uint32_t index = scaler == 1   ? FLOW_POOL_PREVIEW_SCL1
                         : scaler == 2 ? FLOW_POOL_YCC_PROC_DMA
                                       : FLOW_POOL_PREVIEW;
  const vrm::CBufferPool* pool = PoolAt(channel, FILTER_VIDEOFLOW, index);
  return pool != nullptr ? pool->StrideGet(0) : 0;
}

}  // namespace irisk
