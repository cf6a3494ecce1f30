// Calibration messages for the lens-shading tests: a header and four packed channel tables.
#pragma once

#include <cstdint>
#include <cstring>
#include <functional>
#include <vector>

#include "irisk/records/lens_shading.h"

namespace irisk::testing {

/// gain(k, column, row) for channel k.
using GainAt = std::function<uint16_t(unsigned, uint32_t, uint32_t)>;

inline std::vector<uint8_t> CalibrationMessage(uint16_t columns, uint16_t rows, uint16_t step,
                                               uint16_t width, uint16_t height,
                                               const GainAt& gain) {
  sCIspCmdOrvakChLSCConfigure c = {};
  c.calibWidth = width;
  c.calibHeight = height;
  for (unsigned k = 0; k < kLSChannels; ++k) {
    c.channel[k] = {.maxGain = 0,
                    .gridStepX = step,
                    .gridStepY = step,
                    .tableOffset = static_cast<uint16_t>(k * columns * rows),
                    .rowPitch = static_cast<uint16_t>(columns * 2),
                    .originX = 0,
                    .originY = 0,
                    .columns = columns,
                    .rows = rows};
  }
  std::vector<uint16_t> table(kLSChannels * columns * rows);
  for (unsigned k = 0; k < kLSChannels; ++k) {
    for (uint32_t r = 0; r < rows; ++r) {
      for (uint32_t col = 0; col < columns; ++col) {
        const uint16_t g = gain(k, col, r);
        table[k * columns * rows + r * columns + col] = g;
        c.channel[k].maxGain = std::max(c.channel[k].maxGain, g);
      }
    }
  }
  std::vector<uint8_t> message(kLSCTableOffset + table.size() * 2);
  std::memcpy(message.data(), &c, sizeof(c));
  if (!table.empty()) {
    std::memcpy(message.data() + kLSCTableOffset, table.data(), table.size() * 2);
  }
  return message;
}

/// An uncropped frame of the calibration's size.
inline sLSParamsCropped WholeFrame(uint32_t width, uint32_t height) {
  sLSParamsCropped p = {};
  p.regionWidth = width;
  p.regionHeight = height;
  p.fullWidth = static_cast<uint16_t>(width);
  p.fullHeight = static_cast<uint16_t>(height);
  p.outWidth = width;
  p.outHeight = height;
  p.uncroppedWidth = static_cast<uint16_t>(width);
  p.uncroppedHeight = static_cast<uint16_t>(height);
  return p;
}

/// Natural vignetting of a 1024 x 768 frame, cos^4 of the field angle, with a focal length and
/// optical centre per channel (the red channel's lens fall-off is the steepest, as with an IR-cut
/// filter).
struct Vignetting {
  double focal[4] = {900, 760, 980, 900};  // pixels, channels 0 (Gr) 1 (R) 2 (B) 3 (Gb)
  double centreX[4] = {512, 530, 500, 512};
  double centreY[4] = {384, 380, 390, 384};
  double At(unsigned k, double x, double y) const {
    const double r2 = ((x - centreX[k]) * (x - centreX[k]) + (y - centreY[k]) * (y - centreY[k])) /
                      (focal[k] * focal[k]);
    return 1.0 / ((1.0 + r2) * (1.0 + r2));
  }
};

}  // namespace irisk::testing
