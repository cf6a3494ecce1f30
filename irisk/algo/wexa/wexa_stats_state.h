// What the generation-12 set-ups of statistics, decimation, windows, AF tiles, black level and
// phase detection keep for a channel between frames. Their owners add members here; the engine
// request reads only what the channel record holds.
#pragma once

#include <cstdint>
#include <memory>

#include "irisk/abi/rect.h"
#include "irisk/algo/wexa/wexa_af_tile_driver.h"
#include "irisk/algo/wexa/wexa_stats_records.h"
#include "irisk/stats/CFEStatAFTileGrid.h"
#include "irisk/stats/stats_geometry.h"

namespace vrm {
class CBuffer;
}

namespace irisk {

inline constexpr unsigned kWexaStatInstances = 2;  // the blocks that have a statistics driver
inline constexpr uint32_t kWexaDenseAfCopyBytes = 16384;

/// The dense AF grid of one statistics block, and the statistics input it is placed in.
struct sWexaAfGrid {
  sFEStatGeometry geometry;
  std::unique_ptr<CFEStatAFTileGrid> grid;  // channels 0 and 1 only; made with the first grid
  CWexaAFTileDriver driver;                 // the block's statistics driver, for the grid
};

/// The statistics processing's and the face-detection forwarding's values.
struct sWexaStatsProcessing {
  vrm::CBuffer* retained = nullptr;  // the multi-step kinds 2, 3 and 5 keep one buffer
  uint8_t hithDrop = 0;              // a full HITH pin is not drained while this is set
  uint8_t fdCounter = 0;
  uint8_t fdForward = 1;       // face results go to pin 11; the multi-pass frames may clear it
  uint8_t fdAdaptiveRate = 0;  // the period follows `fdRateValue`
  uint32_t fdRateValue = 0;
  uint32_t fdSize = 0;        // bytes of face-detection output before the TME map
  uint8_t pendingMarker = 0;  // the next pin-9 post marks its frame's metadata first
  uint8_t metaForPin9 = 0;    // pin 9 takes the metadata buffer with the statistics
  uint8_t denseAfCopyRequest = 0;
  uint8_t tileGridSuppressed = 0;
  uint8_t histInStats = 0;  // the RGB histogram goes into the host's miscellaneous region
  uint8_t bHistSwitch = 0;
  uint32_t dpcMaxCount = kWexaDpcMaxDefects;
  uint8_t* denseAfCopy = nullptr;  // kWexaDenseAfCopyBytes, where the dense AF data is copied
  uint32_t motionCount = 0;
  uint8_t denseAfOff = 0;  // channels 0 and 1 measure no dense AF tiles
  // The tone mode of the last control record that went to the tone-curve filter; a change
  // re-initialises its engine. 0xFF before the first.
  uint8_t lastToneMode = 0xFF;
};

/// The raw scalers' black level, crop and merge.
struct sWexaRawState {
  uint8_t blcEnable = 1;  // the raw scalers subtract the black level
  uint8_t halfWidth = 0;  // the raw scalers work on half the width each
  int16_t blcAdjustment = 0;
  sCIspRect mergeCrop[2] = {};   // of raw scaler 0 and raw scaler 1
  uint32_t rawScalerConfig = 0;  // 50 with both raw scalers, 13 with one
  // The static defect tables: the window each was cut for, its entries, and this frame's flags.
  sCIspRect staticDpcWindow[2] = {};
  uint32_t staticDpcCount[2] = {};
  uint8_t staticDpcLoaded[2] = {};
  uint8_t dynamicDpcEnabled[2] = {};
};

struct sWexaStatsState {
  sWexaStatsProcessing processing;
  sWexaAfGrid afGrid[kWexaStatInstances];
  sWexaRawState raw;
  uint32_t afLut[257] = {};                              // the AF look-up table as last loaded
  sCIspRect heldAfWindows[kWexaStatInstances][16] = {};  // as last reported while AF was held
};

}  // namespace irisk
