// What a host sends a channel with the IMX248 before it starts: the sensor's black level and a
// white-balance tuning (the statistics colour conversion, the colour histogram's scales, the
// engine's white region, histogram weights, temperature table and colour-correction matrix
// terms), then the automatic scheme.
// The tuning is a stand-in made from the simulator's own model of the sensor
// (imx248_white_balance_data.h says how).
#pragma once

#include <cstdint>

#include "sim/host/irisk/irisk_commands.h"

namespace sim {

/// The sensor's black level, 64 in its own 10 bits, in the 14 bits of the channel's raw format.
inline constexpr uint32_t kImx248BlackLevel = 64 << 4;

/// Sends the sensor's black level to `channel`; the command's status.
uint16_t SendImx248BlackLevel(IriskCommands& commands, uint32_t channel);
/// Sends the black level and the white-balance tuning to `channel`, command by command; the first
/// status that is not done, or done.
uint16_t SendImx248Tuning(IriskCommands& commands, uint32_t channel);
/// The same for another sensor model, whose black level in the 14 bits of the raw format is
/// `black_level`. The white-balance tuning is the IMX248's: every model sees its scene through
/// the same colour response.
uint16_t SendSensorTuning(IriskCommands& commands, uint32_t channel, uint32_t black_level);
/// The black level alone, for a monochrome camera, which has no white balance to tune.
uint16_t SendSensorBlackLevel(IriskCommands& commands, uint32_t channel, uint32_t black_level);

}  // namespace sim
