// A model of the raw path's lens-shading stage, written from its register description and the
// gain-table format, not from the firmware's builders. It reads the sub-block's words (bypass,
// first pixel, grid intervals and offsets) and a gain table of two lines a grid row, and applies
// the gains to a Bayer frame.
//
// The stage works on 2x2 quads. Quad column q lies at grid coordinate
//   u = offset / 2^15 + q * interval / 2^32   (in grid cells),
// and each quad position takes the bilinear mix of its gain at the four surrounding grid points
// (8192 = 1.0). Table lines carry (top-left, top-right) and (bottom-left, bottom-right) pairs of
// the calibration's quad with its columns swapped (first-pixel type 1); the first-pixel word says
// how the sensor's quad sits against the calibration's: bit 0 mirrors columns, bit 1 rows.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace irisk::testing {

struct LscBlockModel {
  const uint32_t* words;  // the sub-block in the shadow
  const uint8_t* table;
  uint32_t pitch;    // bytes a table line
  uint32_t columns;  // grid points a line
  uint32_t rows;

  bool Bypassed() const { return (words[0] & 1) != 0; }

  uint16_t Entry(uint32_t row, uint32_t column, unsigned line, unsigned slot) const {
    uint16_t v;
    std::memcpy(&v, table + (2 * row + line) * pitch + column * 4 + slot * 2, 2);
    return v;
  }

  /// The gain of a pixel at (x, y) of the frame, in units of 1/8192.
  double Gain(uint32_t x, uint32_t y) const {
    const uint32_t firstPixel = words[5] & 3;
    const uint64_t u = (uint64_t{words[9] & 0x1FFFFFFF} << 17) + uint64_t{x / 2} * words[6];
    const uint64_t v = (uint64_t{words[10] & 0x1FFFFFFF} << 17) + uint64_t{y / 2} * words[7];
    const uint32_t c0 = std::min<uint32_t>(static_cast<uint32_t>(u >> 32), columns - 1);
    const uint32_t r0 = std::min<uint32_t>(static_cast<uint32_t>(v >> 32), rows - 1);
    const uint32_t c1 = std::min(c0 + 1, columns - 1);
    const uint32_t r1 = std::min(r0 + 1, rows - 1);
    const double fx = static_cast<double>(u & 0xFFFFFFFFu) / 4294967296.0;
    const double fy = static_cast<double>(v & 0xFFFFFFFFu) / 4294967296.0;
    // The calibration channel under this pixel, then its place in the table.
    const unsigned dx = (x & 1) ^ (firstPixel & 1);
    const unsigned dy = (y & 1) ^ (firstPixel >> 1);
    const unsigned line = dy;
    const unsigned slot = dx ^ 1;
    const double top = Entry(r0, c0, line, slot) * (1 - fx) + Entry(r0, c1, line, slot) * fx;
    const double bottom = Entry(r1, c0, line, slot) * (1 - fx) + Entry(r1, c1, line, slot) * fx;
    return top * (1 - fy) + bottom * fy;
  }

  std::vector<double> Apply(const std::vector<double>& raw, uint32_t width, uint32_t height) const {
    std::vector<double> out(raw);
    if (Bypassed()) {
      return out;
    }
    for (uint32_t y = 0; y < height; ++y) {
      for (uint32_t x = 0; x < width; ++x) {
        out[y * width + x] = raw[y * width + x] * Gain(x, y) / 8192.0;
      }
    }
    return out;
  }
};

}  // namespace irisk::testing
