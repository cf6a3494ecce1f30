// A module's dual-camera colour re-calibration: the correction of its white-balance ratios against
// its partner camera, as a sensor driver or a calibration parser gives it to white balance. The
// record is copied whole, also into the module information record.
//
// Little-endian; the factors are unsigned 2.14 fixed point (0x4000 = 1.0).
#pragma once

#include <cstdint>

#include "base/layout.h"

namespace irisk {

struct sDualColorReCalData {
  /// 0 no re-calibration (every factor 0), 1 D50 factors only, 2 D50 and illuminant-A factors.
  int32_t mode;
  uint16_t D50_R_G;
  uint16_t D50_B_G;
  uint16_t A_R_G;  // 0 in mode 1
  uint16_t A_B_G;
  float D50_AE_ratio;  // exposure ratio against the partner camera
  float A_AE_ratio;
};
ASSERT_OFFSET(sDualColorReCalData, D50_R_G, 4);
ASSERT_OFFSET(sDualColorReCalData, D50_AE_ratio, 12);
ASSERT_SIZE(sDualColorReCalData, 20);

}  // namespace irisk
