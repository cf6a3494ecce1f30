// What the scene classifier tells the white-balance engine about a frame.
#pragma once

#include <cstdint>

#include "base/layout.h"

namespace irisk {

struct sSceneDebugParam {
  uint32_t sceneClass;
  float confidence;  // 0 to 1
  float values[3];   // further values of the result, kept for the debug record
};
ASSERT_OFFSET(sSceneDebugParam, confidence, 4);
ASSERT_SIZE(sSceneDebugParam, 20);

}  // namespace irisk
