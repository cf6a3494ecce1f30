// The colour statistics of one frame by blocks, as the statistics driver describes them in memory:
// the window they cover, the block grid, and two planes. Plane 1 holds an entry per block in block
// order, row by row; an entry is four 16-bit channel values, and entries lie `stride` 16-bit words
// apart. The finger-occlusion detector reads this record.
#pragma once

#include <cstdint>

#include "base/layout.h"

namespace irisk {

struct sColourBlockStatsPlane {
  uint64_t address;  // firmware address of the plane; 0: it lies `offset` bytes into the record
  uint32_t offset;
  uint32_t length;  // bytes
};
ASSERT_SIZE(sColourBlockStatsPlane, 16);

struct sColourBlockStats {
  static constexpr unsigned kPlanes = 2;
  static constexpr unsigned kBlockPlane = 1;
  static constexpr unsigned kChannels = 4;

  uint16_t windowX;  // the statistics window, in the statistics' own pixels
  uint16_t windowY;
  uint32_t windowSize;  // width in the high half-word, height in the low one
  uint16_t blockWidth;  // pixels of the window per block
  uint16_t blockHeight;
  uint32_t stride;        // 16-bit words from one entry of plane 1 to the next
  uint8_t binningShiftX;  // the statistics are binned by 2^shift
  uint8_t binningShiftY;
  uint16_t reserved0;
  uint32_t scaleX;  // 16.16: statistics pixels per sensor pixel, when the frame's are scaled
  uint32_t scaleY;
  uint32_t reserved1;
  sColourBlockStatsPlane plane[kPlanes];

  uint32_t WindowWidth() const { return windowSize >> 16; }
  uint32_t WindowHeight() const { return windowSize & 0xFFFF; }
};
ASSERT_OFFSET(sColourBlockStats, windowSize, 4);
ASSERT_OFFSET(sColourBlockStats, stride, 12);
ASSERT_OFFSET(sColourBlockStats, scaleX, 20);
ASSERT_OFFSET(sColourBlockStats, plane, 32);
ASSERT_SIZE(sColourBlockStats, 64);

}  // namespace irisk
