// The HDR exposure-ratio search's result for one frame, which the tone-curve filter sends on its
// second output to the channel's exposure filter when it is valid and not on hold.
#pragma once

#include <cstdint>

#include "base/layout.h"

namespace irisk {

/// One frame's result of the HDR exposure-ratio search, sent to the exposure filter.
struct sAEHDRExposureOutputMeta {
  uint8_t changed;          // the value differs from the last one reported
  uint8_t hold;             // the search is on hold and no forced value is pending
  uint32_t kind;            // 1 an exposure ratio, 0 an exposure bias
  int16_t value;            // 8.8
  int16_t smoothingFactor;  // 8.8
  int16_t smoothedScore;
  int16_t scoreThreshold;
};
ASSERT_OFFSET(sAEHDRExposureOutputMeta, kind, 4);
ASSERT_OFFSET(sAEHDRExposureOutputMeta, value, 8);
ASSERT_OFFSET(sAEHDRExposureOutputMeta, scoreThreshold, 14);
ASSERT_SIZE(sAEHDRExposureOutputMeta, 16);

}  // namespace irisk
