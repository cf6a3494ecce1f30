// The block grid of local tone mapping: 8 columns and 6 rows of equal blocks, centred on the
// image, with a margin for the window of 8.5 by 6.5 blocks that the statistics read.
#include <algorithm>
#include <cmath>

#include "base/arithmetic.h"
#include "irisk/tone/CLTMComputeLTM52.h"

namespace irisk {

namespace {

constexpr uint32_t kBlockMax = 512;
constexpr uint32_t kAreaLimit = 131072;

// A block edge: a multiple of 8 such that `blocks` of them fit the size, at most 512.
uint32_t BlockEdge(unsigned size, double blocks) {
  const double eighths = std::floor(static_cast<double>(static_cast<float>(size)) / blocks / 8.0);
  return std::min(8 * base::ClampedCast<uint32_t>(eighths, 0, kBlockMax, 0), kBlockMax);
}

// Half of what is left of the size, rounded half away from zero, moved and made even.
int32_t Centred(unsigned size, uint32_t covered, int offset) {
  const float half = static_cast<float>(size - covered) / 2.0f;
  return (base::ClampedCast<int32_t>(std::round(half), 0, INT32_MAX, 0) + offset) & ~1;
}

// The origin in blocks as a negative 16.16 value. A negative origin counts as 0, and so does a
// block of no width: the grid of an image too small for blocks starts at phase -0.5.
int32_t StartPhase(int32_t origin, uint32_t block) {
  const uint64_t quotient =
      origin > 0 ? base::DivideOrZero(uint64_t{65536} * static_cast<uint64_t>(origin), block) : 0;
  return static_cast<int32_t>(-32768 - static_cast<int64_t>(quotient));
}

}  // namespace

sLtmBlockGrid CLTMComputeLTM52::GetLTMBlockSize(unsigned width, unsigned height, int offsetX,
                                                int offsetY) {
  const uint32_t bw = BlockEdge(width, 8.5);
  const uint32_t bh = BlockEdge(height, 6.5);
  const int32_t x0 = Centred(width, 8 * bw, offsetX);
  const int32_t y0 = Centred(height, 6 * bh, offsetY);
  const int32_t x1 = Centred(width, 8 * bw + bw / 2, offsetX);
  const int32_t y1 = Centred(height, 6 * bh + bh / 2, offsetY);
  auto u16 = [](int64_t v) { return static_cast<uint16_t>(v); };

  sLtmBlockGrid g = {};
  g.blockWidth = bw;
  g.blockHeight = bh;
  g.startPhaseX = StartPhase(x0, bw);
  g.startPhaseY = StartPhase(y0, bh);
  g.gridStartX = u16(x0);
  g.gridStartY = u16(y0);
  g.gridEndX = u16(x0 + 8 * int64_t{bw});
  g.gridEndY = u16(y0 + 6 * int64_t{bh});
  g.gridWidth = u16(8 * bw);
  g.gridHeight = u16(6 * bh);
  g.gridColumns = kLtmGridColumns;
  g.gridRows = kLtmGridRows;
  g.copyStartX = g.gridStartX;
  g.copyStartY = g.gridStartY;
  g.copyEndX = g.gridEndX;
  g.copyEndY = g.gridEndY;
  g.copyWidth = g.gridWidth;
  g.copyHeight = g.gridHeight;
  g.statStepX = bw / 4;
  g.statStepY = bh / 4;
  g.statBlocksX = u16(base::DivideOrZero(8 * bw, g.statStepX));
  g.statBlocksY = u16(base::DivideOrZero(6 * bh, g.statStepY));
  g.outerStartX = u16(x1);
  g.outerStartY = u16(y1);
  g.outerWidth = u16(8 * bw + bw / 2);
  g.outerHeight = u16(6 * bh + bh / 2);
  g.outerEndX = u16(x1 + int64_t{g.outerWidth});
  g.outerEndY = u16(y1 + int64_t{g.outerHeight});
  g.overlapWidth = u16(bw + bw / 2);
  g.overlapHeight = u16(bh + bh / 2);
  g.blockWidth16 = u16(bw);
  g.blockHeight16 = u16(bh);
  uint32_t area = uint32_t{g.overlapWidth} * g.overlapHeight;
  while (area >= kAreaLimit) {
    area >>= 1;
    ++g.areaShift;
  }
  return g;
}

}  // namespace irisk
