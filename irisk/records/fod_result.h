// What the finger-occlusion detector tells algorithm control after each pair of frames: the data
// payload of its result message on the channel's output.
#pragma once

#include <cstdint>

#include "base/layout.h"

namespace irisk {

struct sFODResult {
  uint32_t level;  // 0-255: the score times 255
  float score;     // 0.0-1.0: how much the two cameras' views disagree beyond their exposures
  uint8_t valid;   // 0: no pair was measured (detector off, or the frame could not be used)
  uint8_t reserved[3];
};
ASSERT_OFFSET(sFODResult, score, 4);
ASSERT_OFFSET(sFODResult, valid, 8);
ASSERT_SIZE(sFODResult, 12);

}  // namespace irisk
