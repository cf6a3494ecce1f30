// The generation-12 lens-shading stage of the statistics and raw blocks. Words from the block's
// first register: 0 the bypass, 3 and 4 the region, 5 the first pixel, 6 and 7 the grid
// intervals, 8 the grid spacings, 9 and 10 the grid offsets.

#pragma once

#include "irisk/engine/blocks/CISPLSCDrv.h"

namespace irisk {

class CISPLSCDrvWexa : public CISPLSCDrv {
 public:
  using CISPLSCDrv::CISPLSCDrv;
  ~CISPLSCDrvWexa() override;

  void Enable(bool enable) override;
  void ConfigFirstPix(eFEFirstPixelType firstPixel) override;
  /// Whole words: bits 13-15 and 29-31 are written 0.
  void RegionSet(uint16_t x0, uint16_t y0, uint16_t x1, uint16_t y1) override;
  void RegionGet(sBTRect* region) override;
  void GridIntervalSet(uint32_t horizontal, uint32_t vertical) override;
  /// The table and the pixel format take no registers here.
  void GridAccessSet() override {}
  void GridOffsetSet(uint32_t horizontal, uint32_t vertical) override;
  void GridSpacingSet(uint16_t horizontal, uint16_t vertical) override;
  void LSCTableSet() override {}
  void ConfigPixelFormat() override {}
};

}  // namespace irisk
