#include "sim/host/irisk/module_shading.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>

#include "irisk/abi/channel_commands.h"
#include "irisk/abi/command_ids.h"

namespace sim {
namespace {

/// Where `value` lies among ascending `places` (two at least): the cell's first index and the
/// fraction across it, below 0 or above 1 outside the first or last cell, so that the edge cells
/// carry their slope on to the image's edge.
std::pair<size_t, double> Locate(const std::vector<float>& places, double value) {
  size_t i = 0;
  if (value >= places.back()) {
    i = places.size() - 2;
  } else if (value > places.front()) {
    const auto above = std::upper_bound(places.begin(), places.end(), value);
    i = static_cast<size_t>(above - places.begin()) - 1;
  }
  return {i, (value - places[i]) / (places[i + 1] - places[i])};
}

/// The grid's places must climb: a grid that does not tells nothing of where its gains lie.
bool Ascending(const std::vector<float>& places) {
  for (size_t i = 1; i < places.size(); ++i) {
    if (!(places[i] > places[i - 1])) {
      return false;
    }
  }
  return true;
}

constexpr double kUnityGain = 8192;

// The calibration's message: the channel's head, two bytes, the image size the calibration was
// made for, a descriptor of each channel's grid, and from byte 92 the 16-bit gains. Channel k's
// gain at grid row r and column c is entry tableOffset + r rowPitch / 2 + c.
struct GridDescriptor {
  uint16_t maxGain;
  uint16_t gridStepX;
  uint16_t gridStepY;
  uint16_t tableOffset;
  uint16_t rowPitch;
  uint16_t originX;
  uint16_t originY;
  uint16_t columns;
  uint16_t rows;
};
struct CalibrationHead {
  irisk::sCIspCmdChHeader header;
  uint16_t reserved;
  uint16_t calibWidth;
  uint16_t calibHeight;
  GridDescriptor channel[4];
  uint16_t reserved1;
};
static_assert(offsetof(CalibrationHead, calibWidth) == 14);
static_assert(offsetof(CalibrationHead, channel) == 18);
static_assert(sizeof(CalibrationHead) == 92);
constexpr size_t kTableAt = sizeof(CalibrationHead);

}  // namespace

double ModuleShading::Gain(unsigned plane, double u, double v) const {
  const auto [c, fu] = Locate(column_places, u);
  const auto [r, fv] = Locate(row_places, v);
  const size_t base = size_t{plane} * columns * rows;
  const auto at = [&](size_t row, size_t column) {
    return 1.0 + gains[base + row * columns + column] / kModuleShadingUnit;
  };
  const double top = at(r, c) * (1 - fu) + at(r, c + 1) * fu;
  const double bottom = at(r + 1, c) * (1 - fu) + at(r + 1, c + 1) * fu;
  return top * (1 - fv) + bottom * fv;
}

std::optional<ModuleShading> ReadModuleShading(IriskCommands& commands, uint32_t channel) {
  const IriskCommands::Answer info =
      commands.SendChannel(irisk::CISP_CMD_CH_SENSOR_PERMODULE_LSC_INFO_GET, channel, {},
                           sizeof(irisk::sCIspCmdChPerModuleLscInfo));
  if (info.status != irisk::kCIspCmdStatusDone) {
    return std::nullopt;
  }
  const auto size = info.As<irisk::sCIspCmdChPerModuleLscInfo>();
  ModuleShading shading{.columns = size.first, .rows = size.second};
  const uint32_t bytes = shading.columns * shading.rows * 4;
  if (shading.columns < 2 || shading.rows < 2 || shading.columns > irisk::kPerModuleLscColumns ||
      shading.rows > irisk::kPerModuleLscRows || size.third != bytes) {
    return std::nullopt;
  }
  const IriskCommands::Answer answer =
      commands.SendChannel(irisk::CISP_CMD_CH_SENSOR_PERMODULE_LSC_GRID_GET, channel, {},
                           sizeof(irisk::sCIspCmdChPerModuleLscGrid));
  if (answer.status != irisk::kCIspCmdStatusDone ||
      answer.bytes.size() < sizeof(irisk::sCIspCmdChPerModuleLscGrid)) {
    return std::nullopt;
  }
  const auto grid = answer.As<irisk::sCIspCmdChPerModuleLscGrid>();
  if (grid.valid == 0) {
    return std::nullopt;
  }
  shading.column_places.assign(grid.columns, grid.columns + shading.columns);
  shading.row_places.assign(grid.rows, grid.rows + shading.rows);
  shading.gains.assign(grid.gains, grid.gains + bytes);
  if (!Ascending(shading.column_places) || !Ascending(shading.row_places)) {
    return std::nullopt;
  }
  return shading;
}

unsigned ShadingPlaneOfChannel(unsigned channel, BayerOrder order) {
  // Each is its own inverse: channel k of a mosaic's quad is quad position k of a mosaic that
  // starts Gr R, and so position k's colour is channel kPlanes[order][k].
  static constexpr unsigned kPlanes[4][4] = {
      {1, 0, 3, 2},  // R Gr / Gb B
      {0, 1, 2, 3},  // Gr R / B Gb
      {3, 2, 1, 0},  // Gb B / R Gr
      {2, 3, 0, 1},  // B Gb / Gr R
  };
  return kPlanes[static_cast<unsigned>(order) & 3][channel & 3];
}

std::vector<uint8_t> ShadingCalibration(const ModuleShading& shading, uint32_t width,
                                        uint32_t height, BayerOrder order) {
  constexpr uint32_t kPoints = kCalibrationColumns * kCalibrationRows;
  std::vector<uint8_t> message(kTableAt + size_t{4} * kPoints * 2);
  CalibrationHead head{};
  head.calibWidth = static_cast<uint16_t>(width);
  head.calibHeight = static_cast<uint16_t>(height);
  // A grid point (c, r) lies at origin + 2 step c: the even grid spans the image, its last point
  // on the far edge or just past it, so that no pixel lies beyond the last line of cells.
  const auto step = [](uint32_t size, uint32_t points) {
    const uint32_t cells = 2 * (points - 1);
    return static_cast<uint16_t>((size + cells - 1) / cells);
  };
  const uint16_t step_x = step(width, kCalibrationColumns);
  const uint16_t step_y = step(height, kCalibrationRows);
  std::vector<uint16_t> table(size_t{4} * kPoints);
  for (unsigned k = 0; k < 4; ++k) {
    uint16_t most = 0;
    for (uint32_t r = 0; r < kCalibrationRows; ++r) {
      for (uint32_t c = 0; c < kCalibrationColumns; ++c) {
        const double u = 2.0 * step_x * c / width, v = 2.0 * step_y * r / height;
        const double gain =
            std::round(shading.Gain(ShadingPlaneOfChannel(k, order), u, v) * kUnityGain);
        const auto entry = static_cast<uint16_t>(std::clamp(gain, 0.0, 65535.0));
        table[size_t{k} * kPoints + r * kCalibrationColumns + c] = entry;
        most = std::max(most, entry);
      }
    }
    head.channel[k] = {.maxGain = most,
                       .gridStepX = step_x,
                       .gridStepY = step_y,
                       .tableOffset = static_cast<uint16_t>(k * kPoints),
                       .rowPitch = static_cast<uint16_t>(kCalibrationColumns * 2),
                       .originX = 0,
                       .originY = 0,
                       .columns = static_cast<uint16_t>(kCalibrationColumns),
                       .rows = static_cast<uint16_t>(kCalibrationRows)};
  }
  std::memcpy(message.data(), &head, sizeof head);
  std::memcpy(message.data() + kTableAt, table.data(), table.size() * 2);
  // What follows the channel word.
  return {message.begin() + sizeof(irisk::sCIspCmdChHeader), message.end()};
}

uint16_t SendModuleShading(IriskCommands& commands, uint32_t channel, const ModuleShading& shading,
                           uint32_t width, uint32_t height, BayerOrder order) {
  const std::vector<uint8_t> payload = ShadingCalibration(shading, width, height, order);
  return commands.SendChannel(irisk::CISP_CMD_ORVAK_CH_COLOR_LSC_TABLE_SET, channel, payload)
      .status;
}

}  // namespace sim
