// The reset state of the depth engine's register image, and the rule by which one image is copied
// onto another or into the engine.

#include "irisk/depth/drusa_regs.h"

#include <cstring>

#include "vrm/bsp/processor.h"

namespace irisk {

void drusaResetValues(drusaRegs_t* regs) {
  std::memset(regs, 0, sizeof *regs);
  for (const sDrusaResetRun& run : kDrusaResetRuns) {
    for (uint32_t k = 0; k < run.count; ++k) {
      regs->At(run.first + k * run.stride) = run.value + k * run.step;
    }
  }
}

namespace {

void CopyRange(volatile uint32_t* dst, const drusaRegs_t& src, const sDrusaRange& range) {
  const uint32_t first = range.offset / 4;
  const uint32_t words = range.bytes / 4;
  // Words 1 and 2 of a descriptor are the engine's: the destination keeps them.
  const uint32_t owned1 = range.engineOwned ? dst[first + 1] : 0;
  const uint32_t owned2 = range.engineOwned ? dst[first + 2] : 0;
  for (uint32_t i = 0; i < words; ++i) {
    dst[first + i] = src.word[first + i];
  }
  if (range.engineOwned) {
    dst[first + 1] = owned1;
    dst[first + 2] = owned2;
  }
  vrm::WriteBackDataCacheRange(const_cast<const uint32_t*>(dst + first), range.bytes);
}

}  // namespace

void DrusaCleanSentRanges(const drusaRegs_t& regs) {
  for (const sDrusaRange& range : kDrusaSentRanges) {
    vrm::WriteBackDataCacheRange(&regs.word[range.offset / 4], range.bytes);
  }
}

void DrusaCopyImage(volatile uint32_t* dst, const drusaRegs_t& src, bool partial) {
  if (partial) {
    for (const sDrusaRange& range : kDrusaPartialRanges) {
      CopyRange(dst, src, range);
    }
    return;
  }
  for (const sDrusaRange& range : kDrusaSentRanges) {
    CopyRange(dst, src, range);
  }
}

}  // namespace irisk
