// What the shading filter posts for each frame: the shading block's tables and configurations of
// both profiles, the state the profiles were made in, and the normalisation of the adjusted one.
// The same record, handed back with a reprocessed frame, restores that state.
#pragma once

#include <cstdint>

#include "irisk/lensshading/CAdaptiveLS.h"
#include "irisk/records/lens_shading.h"

namespace irisk {

/// The settings that made a record's profiles.
struct sLSCStateSnapshot {
  uint32_t alsEnabled;
  uint32_t cct;
  uint32_t modulationEnable;
  uint32_t modulationMode;
  uint32_t brightnessIndex;
  uint32_t modulationWeight;
  uint32_t luxWeight;
  uint32_t modulationSuspend;
  sALS2state als2;  // its last word is the adaptive method
  uint8_t splitting;
  uint32_t normSelect;
};
ASSERT_OFFSET(sLSCStateSnapshot, als2, 32);
ASSERT_OFFSET(sLSCStateSnapshot, splitting, 100);
ASSERT_SIZE(sLSCStateSnapshot, 108);

struct sLSCOutput {
  sLensShadingMeta meta;
  sLSCStateSnapshot snapshot;
  uint32_t settingCounter;
  uint8_t sizeChanged;
  uint32_t crop[4];      // x, y, width, height of the last regeneration
  uint32_t adaptive[2];  // the frame's two adaptive-shading words (the white point)
  uint16_t normalizerMap[kLSGridPoints];
  uint32_t normalizationType;  // eLSCNormalizationType
};

}  // namespace irisk
