// The move request of the lens controller: the capture filters and the AF movement driver hand a
// focus position here. In the closed-loop run modes the position is a logical 0-255 over the
// closed-loop range and becomes the target that the APS loop follows; otherwise the actuator moves
// in open loop at once.

#include <algorithm>
#include <cstdint>

#include "base/arithmetic.h"
#include "irisk/bases/CAutoFocusDevice.h"
#include "irisk/drivers/lens/CLensCtrlDrv.h"
#include "irisk/drivers/lens/control/CApsModelDrv.h"

namespace irisk {
namespace {

constexpr int64_t kLogicalTop = 255;

/// The share `position` / 255 of the way from `low` to `high`, in 64 bits so that a wide range
/// cannot overflow the product.
int32_t LogicalToRange(int64_t low, int64_t high, uint16_t position) {
  return base::SaturatingCast<int32_t>(
      static_cast<double>(low + position * (high - low) / kLogicalTop));
}

bool ClosedLoopMode(eLCAbsolutePositionSystemMode mode) {
  return mode == kApsModeClosedLoop || mode == kApsModeDistance || mode == kApsModeGcol ||
         mode == kApsModeVelocityLimited;
}

}  // namespace

void CLensCtrlDrv::MoveToPosition(const sLCCmdMoveToPosition* command) {
  if (focusDevice == nullptr || command == nullptr) {
    return;
  }
  CAutoFocusDevice& device = *focusDevice;
  const eLCAbsolutePositionSystemMode mode = apsMode;
  if (!ClosedLoopMode(mode) && mode != kApsModeDacVelocity) {
    if (command->secondPresent != 0) {
      device.MoveToPosition(command->position, command->second);
    } else {
      device.MoveToPosition(command->position);
    }
    device.APSGetRawActuatorValue(&lastOpenLoopDrive);
    return;
  }

  // The logical scale ends at 255; a larger value would reach past the range's far end.
  uint16_t logical = std::min<uint16_t>(command->position, kLogicalTop);
  if (closedToOpenLoopMapping != 0) {
    logical = std::min<uint16_t>(device.DoZtoOLMapping(logical), kLogicalTop);
  }
  const int64_t macroEnd = device.ClosedLoopFocusSearchLimitGet(0);
  const int64_t infinityEnd = device.ClosedLoopFocusSearchLimitGet(1);
  apsTarget = LogicalToRange(infinityEnd, macroEnd, logical);
  if (mode == kApsModeDacVelocity) {
    device.MoveToPositionVelOL(command->position);
    return;
  }

  int gcolMacro = 0;
  int gcolInfinity = 0;
  device.APSGetGCOLLinearEnds(&gcolMacro, &gcolInfinity);
  apsSecondTarget = base::SaturatingCast<int32_t>(
      static_cast<double>(LogicalToRange(gcolInfinity, gcolMacro, logical)) - apsBackupBump);
  if (apsModel != nullptr) {
    const float gain =
        apsModel->ModifyControllerForTemperture(static_cast<float>(apsTarget) / 256.0f);
    ApsILGainSet(base::SaturatingCast<unsigned>(gain * 256.0f));
  }
  // The AF movement driver compares this with the positions it asks for, so it is the caller's
  // position, not the mapped one.
  device.CurrentPositionSet(command->position);
}

}  // namespace irisk
