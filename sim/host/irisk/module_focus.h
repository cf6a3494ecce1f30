// What a host's camera set-up takes from a focusing module's own memory before the camera starts:
// the focus limits that the module's maker measured, the actuator codes that hold its lens at the
// two ends of its travel. The host gives them to the channel as its focus actuator's native
// limits, so that the focus filter's positions 0 to 255 span that travel and nothing beyond it.
//
// The limits live in the colour-and-focus block of a sectioned image in the sensor's memory:
// the image starts with the new layout's mark (0xFE or 0xFF, then 0), and its header of revision
// 2 keeps at byte 6 where the build information starts and at byte 8 where the colour-and-focus
// block starts (little-endian, 0 for none). The build information's word at 2 is the camera
// project; the block's first byte is its revision, and revision 1 keeps the two limits at bytes
// 14 and 16, counted from the code of no current (1024) for the projects that drive their coil
// both ways (44, 54 and 63), from 0 for the others. Revision 2 keeps none.
#pragma once

#include <cstdint>
#include <optional>

#include "sim/host/irisk/irisk_commands.h"

namespace sim {

/// A focus actuator's window, in its native codes.
struct FocusLimits {
  uint16_t low = 0;
  uint16_t high = 0;
};

/// The limits of the module behind `channel`, by the channel's memory query
/// (CISP_CMD_CH_SENSOR_NVM_GET, which the channel answers only while it is not streaming); none
/// when its memory holds no sectioned image with such a block, or the block's window is empty.
std::optional<FocusLimits> ReadModuleFocusLimits(IriskCommands& commands, uint32_t channel);

/// Gives the channel's focus actuator `limits` as its native limits
/// (CISP_CMD_CH_FOCUS_NATIVE_LIMITS_SET) once its own query (_GET) shows that they lie within its
/// codes; the status of the setting, or none when nothing was sent: the channel has no focus
/// actuator, or the window does not fit the actuator's codes.
std::optional<uint16_t> SendModuleFocusLimits(IriskCommands& commands, uint32_t channel,
                                              const FocusLimits& limits);

}  // namespace sim
