// The host's zoom command, which the controller also keeps as the channel's last zoom.
#pragma once

#include <cstdint>

#include "base/layout.h"
#include "irisk/abi/commands.h"

namespace irisk {

/// CISP_CMD_CH_ZOOM_FACTOR_SET. Bit 31 of the channel word selects the two-camera switch-over,
/// in which the controller splits the zoom between channels 0 and 1.
struct sCIspCmdChZoomFactorSet {
  sCIspCmdChHeader header;
  uint16_t factor;  // 1/1024: 1024 is 1.0x
  uint16_t reserved;
};
ASSERT_OFFSET(sCIspCmdChZoomFactorSet, factor, 12);
ASSERT_SIZE(sCIspCmdChZoomFactorSet, 16);

}  // namespace irisk
