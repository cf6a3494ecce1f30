// What a multi-camera wrapper and its synchronisation keep in a camera's capture core:
// - The role block: `clockMaster` (this camera paces the group: the sensor's sync master and the
//   group's statistics master; the two are the same camera), `aeMaster` (this camera's exposure
//   is the group's), the role word and requested role word, slave mode, role-changed flag,
//   expected skip ratio, and the 36-byte master/slave configuration. The wrapper writes them;
//   the core copies the two master flags into each frame's metadata.
// - `holdFlag`: the group's word on the frame's sensor update. At kHoldTake (as a camera starts)
//   the core applies its queued sets as each frame comes; at kHoldSkip, during a cycle of frames
//   that the sensor skips, it applies none, so that the held sets neither are lost nor reorder.
// - `syncTag`: the capture instant that the group gave this frame; it travels whole in the
//   metadata's sync word and, its low 24 bits, in the frame-count word, by which frames of one
//   instant are paired.
// - `sessionEntry`: the 28-byte record of the session-status query, in its host layout.
// All of it is used on the serving task, the wrapper's.

#pragma once

#include <cstdint>

#include "irisk/abi/multicam_session.h"
#include "irisk/abi/rect.h"
#include "irisk/capture/capture_role.h"

namespace irisk {

/// The capture core's part in a synchronised group; the core takes it in as a base.
struct sCaptureCoreGroupState {
  // A camera starts as its own clock and exposure master; a multi-camera wrapper takes either
  // role away when it groups cameras.
  sCaptureRoleBlock roleBlock = {.clockMaster = 1, .aeMaster = 1};
  static constexpr uint8_t kHoldSkip = 0;
  static constexpr uint8_t kHoldTake = 1;
  uint8_t holdFlag = kHoldTake;
  uint32_t syncTag = 0;
  uint8_t hostInput = 0;
  uint8_t issueGo = 1;    // the current frame request's go mark
  sBTRect keptCrop = {};  // the camera's last crop window of a lens pair; width 0 for none
  uint8_t property1348 = 0;
  uint32_t property1446 = 0;
  uint16_t groupFrameRateLimit = 0;  // 8.8, the slowest camera of the group; 0 none
  sCICSessionEntry sessionEntry = {};
};

}  // namespace irisk
