// What the scene classifier tells the white-balance engine about a frame.
#pragma once

#include <cstdint>

#include "base/layout.h"

namespace irisk {

struct sSceneDebugParam {
  uint32_t sceneClass;
  float confidence;  // 0 to 1
};
ASSERT_OFFSET(sSceneDebugParam, confidence, 4);

}  // namespace irisk
