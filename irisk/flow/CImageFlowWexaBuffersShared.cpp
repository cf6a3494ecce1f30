// The large families that the channels share and the last stop releases: the multi-band noise
// reduction's scales, the auxiliary scaler's pyramids and the colour back end's tiles, and each
// channel's vHDR registration buffers. These may fail softly: a refused request logs, keeps the
// buffers already added, and the next request goes on from there. The tiles and the scales are
// also announced to the host's memory cache.
#include <algorithm>

#include "base/address.h"
#include "base/bits.h"
#include "irisk/algo/CAlgoControl.h"
#include "irisk/bases/CRPCClient.h"
#include "irisk/bases/isp_utilities.h"
#include "irisk/drivers/board/CSystemConfigurator.h"
#include "irisk/flow/CImageFlowWexa.h"
#include "irisk/flow/flow_buffer_layouts.h"
#include "irisk/flow/flow_buffer_pools.h"
#include "vrm/bsp/heap.h"
#include "vrm/buffers/CBufferPoolStatic.h"
#include "vrm/log/report.h"

namespace irisk {
namespace {

// Stream numbers in the host's memory cache. A stream's request, its lookup and its release must
// all use the same number, or a release would leave the grant standing.
constexpr uint32_t kMCacheTiles = 1;
constexpr uint32_t kMCacheScales = 2;

// The configurator holds the record of each stream's grant and the RPC client carries the
// requests, so both must exist. MCacheGrow and the release methods use both pointers unchecked,
// hence callers test this first.
bool MCacheReachable() {
  return CSystemConfigurator::instance != nullptr && CRPCClient::instance != nullptr;
}

/// Asks the host's memory cache for `size` bytes of `stream`, or more than it granted; the
/// result of the call made, or 0 when the grant suffices.
int MCacheGrow(uint32_t stream, uint32_t size) {
  // A grant only grows here. With 4096 bytes granted, asking for 8192 sends an update, while
  // asking for 2048 sends nothing and returns 0.
  const CSystemConfigurator::sMCacheEntry entry =
      CSystemConfigurator::instance->MCacheEntryGet(stream);
  if (entry.size == 0) {
    // An entry can be valid and yet have no size. It is released before the stream is requested
    // anew.
    if (entry.valid) {
      CRPCClient::instance->MCacheRelease(stream);
    }
    return CRPCClient::instance->MCacheRequest(stream, size);
  }
  return entry.size < size ? CRPCClient::instance->MCacheUpdate(stream, size) : 0;
}

}  // namespace

int CImageFlowWexa::RequestMBNRBuffers(uint32_t channel, uint32_t /*a*/, uint32_t /*b*/) {
  sImageFlowDescrCommon& common = *descrCommon;
  // Only when both families are full does the request end here, with no query and no call to the
  // memory cache. If one is short, both go through PoolFill, which continues from each count.
  if (common.sbsLowCount == kMBNRBufferCount && common.sbsHighCount == kMBNRBufferCount) {
    return 0;
  }
  // Both configurations are queried at a fixed size, so the scales do not depend on the caller's
  // two unnamed arguments. The low scales need the five-level and the two-level answers, the high
  // ones just the five-level. If either query fails, the request ends before a size is recorded or
  // a buffer added.
  sMsMbnrM$ConfigInfo five{};
  sMsMbnrM$ConfigInfo two{};
  if (MsMBNRConfigGet(channel, kMBNRQueryWidth, kMBNRQueryHeight, 5, &five) != 0 ||
      MsMBNRConfigGet(channel, kMBNRQueryWidth, kMBNRQueryHeight, 2, &two) != 0) {
    return -1;
  }
  const sBufferLayout low = MBNRLowLayout(five, two);
  const sBufferLayout high = MBNRHighLayout(five);
  common.sbsLowBufSize = low.BufferSize();
  common.sbsHighBufSize = high.BufferSize();
  int status = PoolFill(*this, commonPools[kCommonSBSLow], common.sbsLowBuffer, common.sbsLowCount,
                        kMBNRBufferCount, low, kTagMBNRLow,
                        "Shared Malloc failed for SBSLow buf: mallocSize=%ld, %dth buffer\n");
  // Combining with |= lets the high scales be filled even after the low ones were refused, and
  // keeps the earlier failure in the result: -1 | 0 is still -1.
  status |= PoolFill(*this, commonPools[kCommonSBSHigh], common.sbsHighBuffer, common.sbsHighCount,
                     kMBNRBufferCount, high, kTagMBNRHigh,
                     "Shared Malloc failed for SBSHigh buf: mallocSize=%ld, %dth buffer\n");
  if (MCacheReachable()) {
    // As for the tiles: a refused allocation stays a failure whatever the memory cache answers.
    status |= MCacheGrow(kMCacheScales,
                         static_cast<uint32_t>(common.sbsLowBufSize + common.sbsHighBufSize));
  }
  // Reached even when a fill above failed. It returns nothing, so its outcome does not change the
  // status of the request.
  MsBEInitOnce(channel);
  return status;
}

// No flag is kept here: whether the initialisation is still due is the configurator's answer. A
// failed configuration query just returns, and the next call asks again.
void CImageFlowWexa::MsBEInitOnce(uint32_t channel) {
  auto* configurator = CSystemConfigurator::instance;
  if (configurator == nullptr || !configurator->IsMsBEInitRequried()) {
    return;
  }
  sMsMbnrM$ConfigInfo config{};
  if (MsMBNRConfigGet(channel, kMsBEQueryWidth, kMsBEQueryHeight, 5, &config) != 0) {
    return;
  }
  void* scratch = vrm::vrmMalloc(kMsBEScratchSize);
  VRM_ASSERT(scratch != nullptr);
  // The block comes back with no promise of this alignment, so the address is rounded up inside
  // it; with an alignment of 4096, 0x5010 would become 0x6000. The scratch size therefore has to
  // include room for the rounding.
  const uint64_t aligned = base::AlignUp(base::ToAddress(scratch), kMsBEScratchAlignment);
  const sMsBEInitParam param = MsBEInitParamBuild(config, aligned);
  configurator->MsBEInit(&param);
  // The pointer from vrmMalloc is freed, not the aligned address, which may lie inside the block.
  vrm::vrmFree(scratch);
}

int CImageFlowWexa::MsMBNRConfigGet(uint32_t channel, uint32_t width, uint32_t height,
                                    uint32_t levels, sMsMbnrM$ConfigInfo* config) const {
  // Algorithm control reports the multi-scale configuration; without it the scales cannot be
  // sized.
  *config = {};
  return hAlgoCtrl != nullptr ? hAlgoCtrl->MsMBNRM$ConfigGet(channel, width, height, levels, config)
                              : -1;
}

int CImageFlowWexa::ReleaseMBNRBuffers() {
  sImageFlowDescrCommon& common = *descrCommon;
  PoolRelease(commonPools[kCommonSBSLow], common.sbsLowBuffer, common.sbsLowCount,
              kMBNRBufferCount);
  PoolRelease(commonPools[kCommonSBSHigh], common.sbsHighBuffer, common.sbsHighCount,
              kMBNRBufferCount);
  // Validity alone is tested, so an entry that is valid with size 0 is released as well.
  if (MCacheReachable() && CSystemConfigurator::instance->MCacheEntryGet(kMCacheScales).valid) {
    CRPCClient::instance->MCacheRelease(kMCacheScales);
  }
  return 0;
}

int CImageFlowWexa::RequestAuxsclPYRBuffers(uint32_t channel, uint32_t width, uint32_t height,
                                            bool uv, uint32_t levels, uint32_t format,
                                            bool scale0) {
  // The level count must lie between 1 and kPyramidMaxLevels. It is checked first, before any
  // layout is computed from it.
  if (levels == 0 || levels > kPyramidMaxLevels) {
    VRM_ERROR("%s [ch %u]: no pyramid of %u levels\n", Name(), channel, levels);
    return -1;
  }
  if (descrCommon == nullptr) {
    return -1;  // torn down: the shared buffers have no place to be kept
  }
  sImageFlowDescrCommon& common = *descrCommon;
  const sPyramidSize size = PyramidSize(width, height);
  const uint32_t pixels = format;
  int status = 0;
  // Scale 0 has its own count and is filled on demand, so a later request can add it when the Y
  // and UV pyramids are already complete.
  if (scale0 && common.pyrScale0Count != kPyramidScale0Count) {
    status |= PoolFill(
        *this, commonPools[kCommonAuxsclPyrScale0], common.pyrScale0Buffer, common.pyrScale0Count,
        kPyramidScale0Count, PyramidScale0Layout(size, pixels), kTagPyramidScale0,
        "Shared Malloc failed for AuxsclPyrScale0 buf: mallocSize=%ld, %dth buffer\n");
  }
  // Returns the status rather than 0, so a refused scale 0 is still reported. The counts alone
  // decide. While no caller has asked for UV, its count stays short and the Y pool goes through
  // PoolFill again.
  if (common.pyrYCount == kPyramidCount && common.pyrUVCount == kPyramidCount) {
    return status;
  }
  status |= PoolFill(*this, commonPools[kCommonAuxsclPyrY], common.pyrYBuffer, common.pyrYCount,
                     kPyramidCount, PyramidYLayout(size, levels, pixels), kTagPyramidY,
                     "Shared Malloc failed for AuxsclPyrY buf: mallocSize=%ld, %dth buffer\n");
  if (uv) {
    // Unlike the Y layout, the UV layout also depends on whether scale 0 was asked for.
    status |=
        PoolFill(*this, commonPools[kCommonAuxsclPyrUV], common.pyrUVBuffer, common.pyrUVCount,
                 kPyramidCount, PyramidUVLayout(size, levels, pixels, scale0), kTagPyramidUV,
                 "Shared Malloc failed for AuxsclPyrUV buf: mallocSize=%ld, %dth buffer\n");
  }
  return status;
}

int CImageFlowWexa::ReleaseAuxsclPYRBuffers() {
  sImageFlowDescrCommon& common = *descrCommon;
  PoolRelease(commonPools[kCommonAuxsclPyrY], common.pyrYBuffer, common.pyrYCount, kPyramidCount);
  PoolRelease(commonPools[kCommonAuxsclPyrUV], common.pyrUVBuffer, common.pyrUVCount,
              kPyramidCount);
  PoolRelease(commonPools[kCommonAuxsclPyrScale0], common.pyrScale0Buffer, common.pyrScale0Count,
              kPyramidScale0Count);
  return 0;
}

uint64_t CImageFlowWexa::AuxSclPYRYOutputStrideGet(uint32_t plane) const {
  const vrm::CBufferPool* pool = commonPools[kCommonAuxsclPyrY];
  // A stride of 0 tells the caller that there is no Y pool.
  return pool != nullptr ? pool->StrideGet(plane) : 0;
}

int CImageFlowWexa::RequestVHDRRegistrationBuffers(uint32_t channel, uint32_t width,
                                                   uint32_t height) {
  if (channel >= channelCount || descrCommon == nullptr) {
    return -1;
  }
  sImageFlowChDescrWexa& own = chDescrWexa[channel];
  vrm::CBufferPool* pool = PoolAt(channel, FILTER_VISRESIZE, CVISIONRESIZE_POOL_VHDR_REG_RAW);
  const sBufferLayout layout = VHDRRegistrationLayout(width, height);
  // Buffers too small for the new request are released so that the fill below makes them all at
  // the new size. With planes of 1000 bytes, a request for 1500 replaces them and one for 800
  // keeps them. Only plane 0 is compared.
  if (own.vhdrRegCount != 0 && pool != nullptr && pool->SizeGet(0) < layout.sizes[0]) {
    ReleaseVHDRRegistrationBuffers(channel);
  }
  // The count is read after the possible release, so this exit is for buffers that were kept.
  if (own.vhdrRegCount == kVHDRRegistrationCount) {
    return 0;
  }
  return PoolFill(*this, pool, own.vhdrRegBuffer, own.vhdrRegCount, kVHDRRegistrationCount, layout,
                  kTagVHDRRegistration,
                  "Shared Malloc failed for vHDR Reg buf: mallocSize=%ld, %dth buffer\n");
}

int CImageFlowWexa::ReleaseVHDRRegistrationBuffers(uint32_t channel) {
  // An unknown channel has nothing to release, which counts as success, whereas the request method
  // answers -1 for it.
  if (channel >= channelCount) {
    return 0;
  }
  sImageFlowChDescrWexa& own = chDescrWexa[channel];
  vrm::CBufferPool* pool = PoolAt(channel, FILTER_VISRESIZE, CVISIONRESIZE_POOL_VHDR_REG_RAW);
  PoolRelease(pool, own.vhdrRegBuffer, own.vhdrRegCount, kVHDRRegistrationCount);
  return 0;
}

int CImageFlowWexa::RequestClrBeTileBuffers(uint32_t channel, uint32_t width, uint32_t height,
                                            uint32_t tileParam, uint32_t format) {
  // The channel is marked before anything can fail, so it stays marked after a refused request.
  // The 64-bit one matters: for channel 35, shifting a 32-bit one would be undefined.
  clrBeTileChannels |= uint64_t{1} << channel;
  const uint32_t pixels = format;
  const uint32_t bits = PixelBitCountGet(pixels);
  uint32_t maxLines = 0;
  // The tile layout needs the line count, so a failure here ends the request before any buffer is
  // added.
  if (MaxInputTileLinesGet(channel, tileParam, &maxLines) != 0) {
    return -1;
  }
  sImageFlowDescrCommon& common = *descrCommon;
  int status = PoolFill(*this, commonPools[kCommonClrBeTile], common.clrBeTileBuffer,
                        common.clrBeTileCount, kClrBeTileCount,
                        ClrBeTileLayout(width, height, pixels, bits, maxLines), kTagClrBeTile,
                        "Shared Malloc failed for ClrBe Tile buf: mallocSize=%ld, %dth buffer\n");
  // There is no early exit for a full pool, so each request that gets this far compares its cache
  // size with the grant and can enlarge it. The first argument of the size computation is the
  // line's length in bytes, not the width in pixels.
  if (MCacheReachable()) {
    // A refused allocation stays a failure whatever the memory cache answers.
    status |=
        MCacheGrow(kMCacheTiles, ComputeClrBeTileM$Size(ClrBeTileLineBytes(width, bits), height,
                                                        static_cast<int32_t>(format), 1.0f));
  }
  return status;
}

int CImageFlowWexa::MaxInputTileLinesGet(uint32_t channel, uint32_t tileParam,
                                         uint32_t* lines) const {
  // Algorithm control knows the back end's tile lines, and answers 0 when it refuses the query;
  // without an answer the tiles cannot be sized.
  *lines = hAlgoCtrl != nullptr ? hAlgoCtrl->MaxInputTileLinesGet(channel, tileParam) : 0;
  // Zero lines mean no answer, so callers can rely on a nonzero count whenever this returns 0.
  return *lines != 0 ? 0 : -1;
}

uint32_t CImageFlowWexa::ComputeClrBeTileM$Size(uint32_t width, uint32_t height, int32_t format,
                                                float angle) {
  return ClrBeTileMCacheSize(width, height, static_cast<uint32_t>(format), angle);
}

int CImageFlowWexa::ReleaseClrBeTileBuffers() {
  sImageFlowDescrCommon& common = *descrCommon;
  // The tiles go back whether or not the memory cache can be reached; just the steps after them
  // need it.
  PoolRelease(commonPools[kCommonClrBeTile], common.clrBeTileBuffer, common.clrBeTileCount,
              kClrBeTileCount);
  if (!MCacheReachable()) {
    return 0;
  }
  const CSystemConfigurator::sMCacheEntry entry =
      CSystemConfigurator::instance->MCacheEntryGet(kMCacheTiles);
  if (entry.valid) {
    // At most three values are used: a count of 5 clears values 0 to 2, a count of 2 clears 0 and
    // 1. The entry is a local copy, and its registers are cleared before the stream that they
    // belong to is released.
    for (uint8_t n = 0; n < std::min<uint8_t>(entry.count, 3); ++n) {
      CSystemConfigurator::instance->DsIdClrRegClear(entry.values[n], 1);
    }
    CRPCClient::instance->MCacheRelease(kMCacheTiles);
  }
  return 0;
}

}  // namespace irisk
