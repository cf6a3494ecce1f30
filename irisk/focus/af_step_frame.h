// What the focus step's stages share: the frame's inputs as the step found them, and the
// phase-detection result's bits and the host block's places that more than one stage reads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "irisk/abi/fe_stats.h"
#include "irisk/abi/host_metadata_focus.h"
#include "irisk/focus/CAFOrvak.h"
#include "irisk/records/af_metadata.h"
#include "irisk/records/frame_metadata.h"

namespace irisk {

namespace af_step {

// The phase-detection result as this filter reads it.
constexpr uint32_t kPdafNoData = 1;
constexpr uint32_t kPdafTracking = 2;
constexpr uint32_t kPdafLocked = 4;
constexpr uint64_t kSubBlockTagOffset = 520;
constexpr uint64_t kPdafDebugAt = 72;  // in the first phase-detection debug sub-block

}  // namespace af_step

/// The frame's inputs, found once and checked against their buffers.
struct CAFOrvak::sFrame {
  sMetaData* meta = nullptr;
  std::span<uint8_t> host;  // the frame's host block
  const _FE_3A_Stats_Wexa* stats = nullptr;
  size_t statsLength = 0;
  bool afTilesStale = false;  // the statistics buffer's dense AF tiles are left in the cache
  const _FE_3A_Stats_Wexa* stats2 = nullptr;
  size_t stats2Length = 0;
  sCIspMetaDataSharedAF* hostAF = nullptr;
  sCIspMetaDataSharedCBAFDebug* cbDebug = nullptr;
  sCIspMetaDataSharedBlurAFDebug* blurDebug = nullptr;
  std::span<uint8_t> pdafDebug;
  std::span<uint8_t> pdafDebug2;
  std::span<uint8_t> subBlock;
  sAFMetaData* o = nullptr;
  bool noDataFired = false;
  bool stepRan = false;
  uint16_t lensPos = 0;
};

}  // namespace irisk
