// What a host's tuning takes from a camera module's own lens-shading grid before the camera
// starts: the host reads the grid that the module's memory holds, on its own uneven places,
// resamples it onto the even grid of the channel's lens-shading calibration and sends it, so that
// the channel's lens shading corrects this module's lens.
//
// The grid's bytes are gains in our own unit: a byte b stands for 1 + b / 256 (0 is unity), the
// gain that brings a point's light back to the level of the image's centre. The module's memory
// writer makes its grids in the same unit.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "sim/devices/sensor/register_sensor.h"
#include "sim/host/irisk/irisk_commands.h"

namespace sim {

/// A module's grid as the channel's grid query gives it: `columns` x `rows` places (fractions of
/// the image's width and height) and four colour planes of gains back to back, in the quad's
/// order (top-left, top-right, bottom-left, bottom-right), each plane row by row.
struct ModuleShading {
  uint32_t columns = 0;
  uint32_t rows = 0;
  std::vector<float> column_places;
  std::vector<float> row_places;
  std::vector<uint8_t> gains;

  /// The gain of `plane` at (u, v), fractions of the image: bilinear between the grid's places,
  /// and beyond them carried on from the edge cells' slopes. A grid has two places at least each
  /// way, climbing.
  double Gain(unsigned plane, double u, double v) const;
};

/// A byte b is the gain 1 + b / kModuleShadingUnit.
inline constexpr double kModuleShadingUnit = 256;

/// The even grid that the host sends: 17 columns by 13 rows spanning the image, corner to corner.
inline constexpr uint32_t kCalibrationColumns = 17;
inline constexpr uint32_t kCalibrationRows = 13;

/// The module's grid, by the channel's size query (CISP_CMD_CH_SENSOR_PERMODULE_LSC_INFO_GET)
/// and its grid query (CISP_CMD_CH_SENSOR_PERMODULE_LSC_GRID_GET); none when the module has no
/// sound grid.
std::optional<ModuleShading> ReadModuleShading(IriskCommands& commands, uint32_t channel);

/// The payload of the channel's lens-shading calibration (CISP_CMD_ORVAK_CH_COLOR_LSC_TABLE_SET),
/// after the channel word, for an image of `width` x `height` sites whose mosaic starts as `order`
/// says: each channel's gains (8192 = 1) at the even grid's places. The message's channels are
/// colours, whatever the sensor: 0 Gr, 1 R, 2 B, 3 Gb (the quad of a mosaic that starts Gr R);
/// the module's planes are its sensor's quad positions, so they are reordered by the mosaic.
std::vector<uint8_t> ShadingCalibration(const ModuleShading& shading, uint32_t width,
                                        uint32_t height, BayerOrder order);

/// The plane of a module's grid (a quad position of the sensor) that holds the message's channel
/// `channel` for a mosaic that starts as `order` says.
unsigned ShadingPlaneOfChannel(unsigned channel, BayerOrder order);

/// Sends the calibration; its status.
uint16_t SendModuleShading(IriskCommands& commands, uint32_t channel, const ModuleShading& shading,
                           uint32_t width, uint32_t height, BayerOrder order);

}  // namespace sim
