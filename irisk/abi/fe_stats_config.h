// The colour configuration of a front-end statistics block, and the units of its chroma histogram.
//
// The host's tuning (or the controller's defaults) sets these two records; the statistics filter
// programs them into the block, and the white-balance engine keeps copies to turn histogram bins
// back into gains. The block and the engine must therefore bin a colour alike, and the simulator's
// model bins by the rule below, nothing else.
//
// Chroma coordinates of a pixel with linear components R, G, B (0-255):
//   Y = min(255, (wR R + wG G + wB B) / (wR + wG + wB)), with the weights `lumaWeight`;
//   R', Y', B' = R, Y and B through the block's gamma table (by default 32 log2 v), linearly
//     interpolated between its integer entries;
//   u = ((R' - Y') cos - (B' - Y') sin) / 4096 and v = ((B' - Y') cos + (R' - Y') sin) / 4096,
//     with cos and sin the Q12 `rotationCos` and `rotationSin`;
//   x = xScale / 65536 (u L + offX) - 16 and y = yScale / 65536 (v L + offY) - 16, with the offsets
//     `chromaOffset`;
// and the pixel counts in bin (floor x, floor y) when both lie in 0-31 (fe_stats_view.h). L, the
// unit of the offsets, is ChromaOffsetUnit: 256 when the first entry of the histogram's table
// exceeds 256 (a table in 1/256 steps), else 1.
//
// The units, settled. The scales are unsigned 16.16: 0x10000 is one bin per log step of u or v, and
// an octave of R/Y is 32 log steps. The offsets are log steps times L. These are the units of the
// multi-camera defaults (offsets 117 and 66, scales 16384 and 65536, with a table in whole steps),
// which we keep because they alone put a raw sensor white inside the grid: R/G 0.5 and B/G 0.6 land
// in its middle third. Two other sets of defaults are off by a factor of 256 in these units and
// must be converted by whoever sends them: the controller's default colour-space offsets (28592,
// 16989) are in 1/256 steps while its histogram table is in whole steps, so they are sent as 112
// and 66; and the white-balance engine's reset scales (64, 256) are 1/256 of 16.16, so they are
// 16384 and 65536.
#pragma once

#include <cstdint>

#include "base/layout.h"

namespace irisk {

/// The block's colour-space conversion for its colour statistics (60 bytes). Only the fields named
/// here have a known meaning to the white-balance engine; the block takes the rest as it is sent.
struct sFEStatCSCConfig {
  uint16_t reserved1[3];
  int16_t lumaWeight[3];  // R, G, B: the weights of Y
  uint16_t reserved2[6];
  int16_t rotationCos;  // Q12
  uint16_t reserved3[2];
  int16_t rotationSin;  // Q12
  uint16_t reserved4[3];
  int16_t chromaOffset[2];  // offX, offY: log steps times ChromaOffsetUnit
  uint16_t reserved5[9];
};
ASSERT_OFFSET(sFEStatCSCConfig, lumaWeight, 6);
ASSERT_OFFSET(sFEStatCSCConfig, rotationCos, 24);
ASSERT_OFFSET(sFEStatCSCConfig, rotationSin, 30);
ASSERT_OFFSET(sFEStatCSCConfig, chromaOffset, 38);
ASSERT_SIZE(sFEStatCSCConfig, 60);

/// The block's colour-histogram configuration (60 bytes).
struct sFEStatColorHistConfig {
  uint16_t table[15];  // the first entry decides the unit of the offsets
  uint8_t codes[16];   // 4 bits each, the block's own
  uint16_t zoomPanA;   // the zoom and pan words that lie between the scales
  uint32_t xScale;     // unsigned 16.16 (17 bits reach the block)
  uint16_t zoomPanC;
  uint16_t reserved4;
  uint32_t yScale;  // unsigned 16.16 (17 bits reach the block)
};
ASSERT_OFFSET(sFEStatColorHistConfig, table, 0);
ASSERT_OFFSET(sFEStatColorHistConfig, xScale, 48);
ASSERT_OFFSET(sFEStatColorHistConfig, yScale, 56);
ASSERT_SIZE(sFEStatColorHistConfig, 60);

inline constexpr uint32_t kChromaScaleOne = 0x10000;
/// Bins between a chroma coordinate of 0 and the offsets' origin: the "- 16" of the mapping.
inline constexpr int kChromaGridShift = 16;

/// The unit of `chromaOffset`: 256 when the histogram table is in 1/256 steps, else 1.
constexpr uint32_t ChromaOffsetUnit(const sFEStatColorHistConfig& config) {
  return config.table[0] > 256 ? 256 : 1;
}

}  // namespace irisk
