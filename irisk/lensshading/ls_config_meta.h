// The per-frame inputs that the shading filter takes from a frame's metadata for its profiles and
// for the adaptive shading.
#pragma once

#include <cstdint>

namespace irisk {

struct sLsConfigMeta {
  uint16_t gainA;  // the frame's three gains, 1/256
  uint16_t gainC;
  uint16_t gainB;
  uint16_t lux;
  uint32_t brightnessIndex;
  uint16_t sceneValue;  // above 20000, the temperature limits are pulled toward 4000 K
  int16_t cctState;     // 1: the temperature may be tracked; 0: not valid
  uint8_t flash;
  uint32_t cropX;
  uint32_t cropY;
  uint32_t cropWidth;
  uint32_t cropHeight;
};

}  // namespace irisk
