// CISP_CMD_SCENE_CLASSIFIER_SET: the scene classifier's confidences for one channel.
#pragma once

#include <cstdint>

#include "base/layout.h"
#include "irisk/abi/commands.h"

namespace irisk {

inline constexpr unsigned kSceneClassifierValues = 17;
/// Values 0 to 12 are class confidences in 0 to 1; 13 to 16 travel with them.
inline constexpr unsigned kSceneClassConfidences = 13;

struct sCIspCmdSceneClassifierSet {
  sCIspCmdChHeader header;
  float value[kSceneClassifierValues];
};
ASSERT_OFFSET(sCIspCmdSceneClassifierSet, value, 12);
ASSERT_SIZE(sCIspCmdSceneClassifierSet, 80);

}  // namespace irisk
