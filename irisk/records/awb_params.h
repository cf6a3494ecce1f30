// The white-balance filter's parameter records as its commands carry them.
#pragma once

#include <cstdint>

#include "base/layout.h"

namespace irisk {

/// Gains or levels of the three colours, in 16 bits each.
struct sBTRGB16 {
  uint16_t r;
  uint16_t g;
  uint16_t b;
};
ASSERT_SIZE(sBTRGB16, 6);

/// A fixed colour temperature.
struct sCAWBManualCCT {
  uint32_t kelvin;
  uint32_t tag;
};
ASSERT_SIZE(sCAWBManualCCT, 8);

/// Fixed gains: the first three are taken as 16-bit gains.
struct sCAWBManualWBGain {
  uint32_t r;
  uint32_t g;
  uint32_t b;
  uint32_t extra;  // passed on whole
};
ASSERT_SIZE(sCAWBManualWBGain, 16);

/// Fixed colour-calibration gains, 16 bits of each used.
struct sCAWBManualColorCalGain {
  uint32_t r;
  uint32_t b;
};
ASSERT_SIZE(sCAWBManualColorCalGain, 8);

inline constexpr unsigned kAWBBracketFrames = 8;

/// A bracketing run: the frames still to hold, then a value for each.
struct sAWBBracketingParams {
  uint32_t count;
  uint32_t values[kAWBBracketFrames];
};
ASSERT_SIZE(sAWBBracketingParams, 36);

/// The gains of the second white balance.
struct sCAWBManual2ndGain {
  uint32_t enable;
  uint32_t gains[3];
};
ASSERT_SIZE(sCAWBManual2ndGain, 16);

/// The two outputs of each channel of a white-balance filter.
enum eCAWBOutput : uint32_t {
  kAWBOutputFirst = 0,
  kAWBOutputSecond = 1,
};

}  // namespace irisk
