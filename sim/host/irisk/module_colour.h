// What a host's tuning takes from a camera module's own memory before the camera starts: the
// module's white-balance ratios, which the host reads from the memory's colour section and gives
// the channel as its absolute colour calibration, beside the ratios of the golden module that the
// tuning was made for. The white balance then corrects by how far this module lies from that one.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "sim/host/irisk/irisk_commands.h"

namespace sim {

/// The four ratios in the order the channel takes them: R/G and B/G under illuminant A, then
/// under D50, each in the memory's units shifted left by its scale.
using ColourRatios = std::array<uint16_t, 4>;

/// Ours: the golden module of the host's tuning, in the same units as a module's ratios. Its
/// values lie within a few hundredths of the modules that the board files carry.
inline constexpr ColourRatios kGoldenColour = {3200, 1920, 2560, 2720};

/// The module's ratios from its memory's colour section, as the channel's memory query
/// (CISP_CMD_CH_NVSTORAGE_DATA_GET) gives it; none when the module has no sound colour section.
std::optional<ColourRatios> ReadModuleColour(IriskCommands& commands, uint32_t channel);

/// Gives the channel `golden` as its ideal colour calibration and `module` as its absolute one;
/// the first status that is not done, or done. Send it before the configuration is selected,
/// whose control-loop set-up hands both to the white balance.
uint16_t SendModuleColour(IriskCommands& commands, uint32_t channel, const ColourRatios& module,
                          const ColourRatios& golden = kGoldenColour);

}  // namespace sim
