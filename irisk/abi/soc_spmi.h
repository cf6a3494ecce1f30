// The block of host memory that boot argument 15 names: where the SoC's SPMI controllers are.
#pragma once

#include <cstdint>

#include "base/layout.h"

namespace irisk {

/// The boot argument that holds the block's address.
inline constexpr uint64_t kBootArgSocSpmi = 15;

/// The CSR block routes the controllers' interrupts; each bus has a controller of its own. An
/// address of 0 is a controller that is not there.
struct sSocSpmiBlock {
  static constexpr int kBuses = 3;

  uint32_t csrBase;
  uint32_t reserved;
  uint32_t busBase[kBuses];
};
ASSERT_OFFSET(sSocSpmiBlock, busBase, 8);
ASSERT_SIZE(sSocSpmiBlock, 20);

}  // namespace irisk
