// The buffers that a channel start gives its AFE, HITH and statistics pools: host memory by
// family tag for the AFE and statistics blocks, the heap for the HITH statistics. A refused block
// stops the firmware, as the channel cannot run without it.
#include "irisk/algo/CAlgoControlFEStat.h"
#include "irisk/algo/CAlgoControlProc.h"
#include "irisk/bases/proxies/CICBase.h"
#include "irisk/flow/CImageFlowWexa.h"
#include "irisk/flow/flow_buffer_layouts.h"
#include "irisk/flow/flow_buffer_pools.h"
#include "irisk/records/capture_info.h"
#include "irisk/stats/CFEStat.h"
#include "vrm/bsp/heap.h"
#include "vrm/buffers/CBufferPoolStatic.h"
#include "vrm/log/report.h"

namespace irisk {

namespace {

void HeapBlockReplace(void*& block, uint64_t& size, uint64_t wanted, const char* missing) {
  vrm::VrmFree(block);
  block = vrm::VrmMalloc(wanted);
  VRM_ASSERT_TEXT(block != nullptr, missing);
  size = wanted;
}

}  // namespace

int CImageFlowWexa::AFEBufferMalloc(uint32_t channel) {
  if (icAFEBufferMem != nullptr || afeCommonPool == nullptr) {
    return 0;
  }
  CICBase* capture = chDescr[channel].hIC;
  uint32_t index = 0;
  sCICConfigurationGet config{};
  capture->ConfigurationCurrentGet(channel, &index);
  capture->ConfigurationGet(channel, index, &config, eContextSwitchConfiguration{0xFFFFFFFFu});
  if (config.afeBufferSize == 0) {
    return 0;
  }
  // The block is shared by every channel and made once, so it must hold the largest AFE buffer of
  // any configuration that may start: every channel's first, and this channel's current one.
  uint64_t largest = config.afeBufferSize;
  for (uint64_t other = 0; other < channelCount; ++other) {
    if (CICBase* filter = chDescr[other].hIC; filter != nullptr) {
      sCICConfigurationGet first{};
      filter->ConfigurationGet(other, 0, &first, eContextSwitchConfiguration{0xFFFFFFFFu});
      largest = std::max(largest, first.afeBufferSize);
    }
  }
  const sBufferLayout layout = AFELayout(largest);
  const uint64_t block = layout.BlockSize(kAFEBufferCount);
  icAFEBufferMem = HostMalloc(block, kTagAFE, 0, nullptr);
  VRM_ASSERT_TEXT(icAFEBufferMem != nullptr, "icAFEBufferMem != 0");
  StaticConfigure(afeCommonPool, icAFEBufferMem, kAFEBufferCount, layout);
  return 0;
}

int CImageFlowWexa::HITHBufferMalloc(uint32_t channel) {
  uint64_t size = 0;
  const int status = HITHBufferSizeGet(channel, &size);
  if (status != 0) {
    return status;
  }
  sImageFlowChDescrWexa& own = chDescrWexa[channel];
  const sBufferLayout layout = HITHLayout(size);
  const uint64_t block = layout.BlockSize(kHITHBufferCount);
  if (block <= own.hithOutputBufferSize) {
    return status;
  }
  HeapBlockReplace(own.hithOutputBuffer, own.hithOutputBufferSize, block,
                   "chEntryOrvak->hithOutputBuffer != 0");
  StaticConfigure(PoolAt(channel, FILTER_VIDEOFLOW, VFLOWWEXA_BUFFER_POOL_HITH),
                  own.hithOutputBuffer, kHITHBufferCount, layout);
  if (hStillFlow != nullptr) {
    HeapBlockReplace(own.hithOutputBufferStill, own.hithOutputBufferStillSize, block,
                     "chEntryOrvak->hithOutputBufferStill");
    StaticConfigure(PoolAt(channel, FILTER_STILLFLOW, VFLOWWEXA_BUFFER_POOL_HITH),
                    own.hithOutputBufferStill, kHITHBufferCount, layout);
  }
  return status;
}

int CImageFlowWexa::HITHBufferSizeGet(uint32_t channel, uint64_t* size) const {
  // The noise and colour processor of algorithm control reports the size; before the back end
  // exists no size is known and nothing is allocated.
  *size = 0;
  if (hAlgoNoiClrProc == nullptr) {
    return -1;
  }
  uint32_t bytes = 0;
  const int status = hAlgoNoiClrProc->HITHBufferSizeGet(channel, &bytes);
  *size = bytes;
  return status;
}

int CImageFlowWexa::StatsBufferMalloc(uint32_t channel) {
  if (channel >= channelCount || chDescr[channel].hIC == nullptr) {
    return -1;
  }
  sCICHwInfo info{};
  chDescr[channel].hIC->HwInfoGet(channel, &info, false);
  if (info.hwInfoKind == 2) {
    return 0;
  }
  sImageFlowChDescrWexa& own = chDescrWexa[channel];
  // The adapter answers for whichever side measures the channel's statistics: with algorithm
  // control processing them, its header (and so the buffer it needs) is algorithm control's.
  CAlgoControlFEStat* stats = own.hAlgoFEStat;
  if (stats == nullptr) {
    return -1;
  }
  sCFEStatConfig config{};
  const int status = stats->ConfigGet(&config);
  const sBufferLayout layout = StatsLayout(config.bufferBytes, config.alignment);
  const uint64_t block = layout.BlockSize(kStatsBufferCount);
  if (block <= own.statsOutputBufferSize) {
    return status;
  }
  // The pool lets go of the smaller block before it goes back to the host.
  if (StatsBufferFree(channel) != 0 && own.statsOutputBuffer != nullptr) {
    return -1;
  }
  // The statistics' size follows the host's configuration of them; a block the host cannot give
  // leaves the channel without statistics buffers, as a filter with none.
  own.statsOutputBuffer = HostMalloc(block, kTagStats, 0, this);
  if (own.statsOutputBuffer == nullptr) {
    VRM_ERROR("%s [ch %u]: no statistics buffers of %llu bytes\n", Name(), channel,
              static_cast<unsigned long long>(block));
    return -1;
  }
  own.statsOutputBufferSize = block;
  StaticConfigure(PoolAt(channel, FILTER_FESTAT, CFESTAT_POOL_STATS), own.statsOutputBuffer,
                  kStatsBufferCount, layout);
  return status;
}

}  // namespace irisk
