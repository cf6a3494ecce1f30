// The multi-camera session status that the host asks for: one entry for each streaming camera of
// a multi-camera session, as its capture core keeps it.

#pragma once

#include <cstdint>

#include "base/layout.h"
#include "irisk/abi/global_commands.h"

namespace irisk {

/// One camera's place in its session.
struct sCICSessionEntry {
  uint32_t channel;
  uint8_t syncMode;
  uint8_t masterCamera;       // 255 in sync mode 0
  uint8_t clockMasterCamera;  // 255 in sync mode 0
  uint8_t configuration;      // the sensor configuration index
  uint32_t clockMasterFrame;  // the clock master's frame count at this camera's first frame
  int64_t frameCount;
  uint32_t frameSkipInterval;
  uint32_t reserved;
} __attribute__((packed, aligned(4)));
ASSERT_OFFSET(sCICSessionEntry, clockMasterFrame, 8);
ASSERT_OFFSET(sCICSessionEntry, frameCount, 12);
ASSERT_OFFSET(sCICSessionEntry, frameSkipInterval, 20);
ASSERT_SIZE(sCICSessionEntry, 28);

/// CISP_CMD_MULTICAM_SESSION_STATUS.
struct sCIspCmdMultiCamSessionStatus {
  static constexpr uint32_t kMaxEntries = 7;

  sCIspCmdHeader header;
  uint16_t count;
  uint16_t reserved;
  sCICSessionEntry entries[kMaxEntries];
};
ASSERT_OFFSET(sCIspCmdMultiCamSessionStatus, count, 8);
ASSERT_OFFSET(sCIspCmdMultiCamSessionStatus, entries, 12);
ASSERT_SIZE(sCIspCmdMultiCamSessionStatus, 12 + 7 * 28);

}  // namespace irisk
