// What a fresh frame record holds in the fields that no capture stage measures but the loops
// read: the gains that the exposure engine and the statistics path weigh a frame's statistics by,
// each at unity, and the switches that let the camera's own statistics drive its loops. Both
// capture implementations start their records from these, so that their frames are judged alike.
#pragma once

#include <algorithm>
#include <cstdint>
#include <iterator>

#include "irisk/records/frame_metadata.h"

namespace irisk {

/// Sets the neutral gains and the loop switches of a fresh record.
inline void FrameGainsNeutralSet(sMetaData* record) {
  constexpr uint16_t kUnity88 = 256;
  // The statistics' tile sums as measured: a scale of 8192 is 1. At 0 the exposure engine would
  // see every frame black.
  constexpr uint32_t kUnitNormalization = 8192;
  constexpr uint16_t kUnityWhiteBalance = 1u << 14;  // 2.14
  record->overlayGain = kUnity88;
  record->postGain = kUnity88;
  record->sensorGain = kUnity88;
  record->binningFactor = kUnity88;
  record->ispGain = kUnity88;
  record->statsNormalization = kUnitNormalization;
  record->wbGainR = kUnityWhiteBalance;
  record->wbGainB = kUnityWhiteBalance;
  // The statistics path's own gains, unity until something asks for more: its digital gain
  // (8.8), the red and blue columns of its colour matrix (2.14) and its local statistics' channel
  // gains (4096 = 1). At 0 the statistics' colour matrix would blank every colour statistic.
  constexpr uint32_t kUnityStatsDigitalGain = 256;
  constexpr int16_t kUnityStatsMatrixGain = 1 << 14;
  constexpr uint16_t kUnityLocalStatsGain = 4096;
  record->stats.digitalGain = kUnityStatsDigitalGain;
  std::fill(std::begin(record->stats.matrixValue), std::end(record->stats.matrixValue),
            kUnityStatsMatrixGain);
  std::fill(std::begin(record->stats.channelGain), std::end(record->stats.channelGain),
            kUnityLocalStatsGain);
  // Every camera drives its own loops until a synchronised capture names the one that does, and
  // its white-balance statistics are delivered.
  record->wb.threeARun[0] = 1;
  record->wb.threeARun[1] = 1;
  record->statsGen12.awbEnable = 1;
}

}  // namespace irisk
