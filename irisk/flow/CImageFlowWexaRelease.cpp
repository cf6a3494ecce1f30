// The releases of a channel's statistics, HITH and shared AFE buffers that its stop and teardown
// share. Each first waits, a bounded time, until every buffer of the pool is back: one still out
// may be in a DMA's hands, so on expiry the memory is kept and the release fails.

#include "irisk/flow/CImageFlowWexa.h"
#include "irisk/flow/flow_buffer_pools.h"
#include "irisk/stats/CFEStat.h"
#include "irisk/stats/fe_stat_commands.h"
#include "vrm/bsp/heap.h"
#include "vrm/buffers/CBufferPoolStatic.h"

namespace irisk {
namespace {

constexpr uint64_t kHithAlignment = 64;
constexpr uint64_t kStatsAlignment = 64;

}  // namespace

int CImageFlowWexa::StatsBufferFree(uint32_t channel) {
  if (channel >= channelCount) {
    return 0;
  }
  sImageFlowChDescrWexa& w = chDescrWexa[channel];
  if (w.statsOutputBuffer == nullptr) {
    return 0;
  }
  sCFEStatConfig config{};
  config.alignment = kStatsAlignment;
  const int status = w.hFEStat != nullptr ? w.hFEStat->ConfigGet(&config) : -1;
  vrm::CBufferPool* pool = PoolAt(channel, FILTER_FESTAT, CFESTAT_POOL_STATS);
  if (!PoolReturnWait(*this, pool, "FEStatsAll", channel)) {
    return -1;
  }
  StaticEmpty(pool, config.alignment != 0 ? config.alignment : kStatsAlignment);
  HostFree(w.statsOutputBuffer);
  w.statsOutputBufferSize = 0;
  return status;
}

int CImageFlowWexa::HITHBufferFree(uint32_t channel) {
  if (channel >= channelCount) {
    return 0;
  }
  sImageFlowChDescrWexa& w = chDescrWexa[channel];
  int result = 0;
  auto release = [&](uint32_t filter, const char* what, void*& block, uint64_t& size) {
    if (block == nullptr) {
      return;
    }
    vrm::CBufferPool* pool = PoolAt(channel, filter, VFLOWWEXA_BUFFER_POOL_HITH);
    if (!PoolReturnWait(*this, pool, what, channel)) {
      result = -1;
      return;
    }
    StaticEmpty(pool, kHithAlignment);
    vrm::VrmFree(block);
    block = nullptr;
    size = 0;
  };
  release(FILTER_VIDEOFLOW, "VFlowhithStat", w.hithOutputBuffer, w.hithOutputBufferSize);
  release(FILTER_STILLFLOW, "SFlowhithStat", w.hithOutputBufferStill, w.hithOutputBufferStillSize);
  return result;
}

int CImageFlowWexa::AFEBufferFree(uint32_t channel) {
  if (icAFEBufferMem == nullptr) {
    return 0;
  }
  // The block is shared: it stays while another channel streams.
  for (uint64_t c = 0; c < channelCount; ++c) {
    if (c != channel && chDescr[c].channelStarted != 0) {
      return 0;
    }
  }
  if (!PoolReturnWait(*this, afeCommonPool, "AFECommonPool", channel)) {
    return -1;
  }
  StaticEmpty(afeCommonPool, rawAlignment);
  HostFree(icAFEBufferMem);
  return 0;
}

}  // namespace irisk
