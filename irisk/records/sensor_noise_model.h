// One entry of a sensor's noise model, as the tuning gives it: the controller keeps a table of
// them per channel, the noise-model service turns one into deviation tables, and the
// defective-pixel filter's command carries one.
#pragma once

#include <cstdint>

#include "base/layout.h"

namespace irisk {

/// One entry of a channel's sensor noise-model table.
struct sSensorNoiseModel {
  uint32_t words[4];
};
ASSERT_SIZE(sSensorNoiseModel, 16);

}  // namespace irisk
