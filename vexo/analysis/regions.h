// The host's regions of interest, brought to the size of the coded picture.
#pragma once

#include <cstdint>

#include "vexo/abi/picture_params.h"

namespace vexo {

/// A region in macroblocks, both corners included.
struct sJOLVEKRect_blk {
  int32_t iWidth;
  int32_t iHeight;
  int32_t iX0;
  int32_t iY0;
  int32_t iX1;
  int32_t iY1;
};
ASSERT_SIZE(sJOLVEKRect_blk, 24);

struct sRegionTable {
  uint32_t count;
  sRect rects[kMaxRegions];  // in luma samples, with the confidence times 100
  sJOLVEKRect_blk blocks[kMaxRegions];
};

sRect ScaleRegion(const sRect& region, uint32_t width, uint32_t height);
sJOLVEKRect_blk RegionBlocks(const sRect& scaled);

/// Adds a fifth on every side, as far as the picture goes.
void WidenRegion(sJOLVEKRect_blk* blocks, uint32_t width, uint32_t height);

}  // namespace vexo
