// The statistics commands' block configurations: component regions and enables, tile intervals,
// the crop-scale window and the zoom update, and the black-level, gain-offset-clip and shading
// settings that compute register values.
#include <algorithm>
#include <cstring>

#include "irisk/algo/stat_cmd_support.h"

namespace irisk::stat_cmd {

/// Component 1-11 and 15 region programming, shared by the region set, the tile set-up and the AF
/// tile set-up.
int ComponentRegion(CAlgoControl& f, const sStat& s, uint32_t component, const sBTRect& r) {
  // Most callers pass on their command's result from here: 0 for a component that was programmed,
  // kept or ignored, and -1 when the driver it needs is absent. A failure leaves the block's
  // configuration and the statistics header as they were.
  sAlgoControlStatCfg& cfg = *s.cfg;
  // The range test has to come before component is used as an index into componentRegions. An
  // ignored component returns 0, so the sender cannot tell it from one that was programmed.
  if (component < 1 || component > 15 || component == kFEStatLinearisation ||
      component == kFEStatHistogram0B) {
    return 0;
  }
  // The rectangle arrives in full-frame pixels, and these are its edges in the driver's statistics
  // pixels, worked from the crop and the decimation shifts.
  const uint32_t xs = StatStartMap(r.x, cfg.crop.x, cfg.hShift);
  const uint32_t ys = StatStartMap(r.y, cfg.crop.y, cfg.vShift);
  const uint32_t xe = StatEndMap(r.x, r.width, cfg.crop.x, cfg.crop.width, cfg.hShift);
  const uint32_t ye = StatEndMap(r.y, r.height, cfg.crop.y, cfg.crop.height, cfg.vShift);
  // The drivers take 16-bit corners. The 32-bit edges stay in use below, where the luma sums and
  // the AF tile area need differences.
  const uint16_t x0 = U16(xs), y0 = U16(ys), x1 = U16(xe), y1 = U16(ye);
  const uint32_t packed = StatPackedSize(r.width, r.height, cfg.hShift, cfg.vShift);
  // May be null here: the region set and AF tile set-up commands run without demanding a driver.
  CISPFEStatsDrvWexa* drv = s.drv;
  // The AF tile area is the generation layer's; every other component needs the block's driver,
  // and the sub-block driver it names, before anything is kept.
  if (drv == nullptr && component != kFEStatAfTiles) {
    return -1;
  }
  CISPGOCDrv* const blc = drv != nullptr ? drv->BLCDrvGet() : nullptr;
  CISPGOCDrv* const iblc = drv != nullptr ? drv->IBLCDrvGet() : nullptr;
  CISPGOCDrv* const afIblc = drv != nullptr ? drv->AFIBLCDrvGet() : nullptr;
  CISPLSCDrv* const lsc = drv != nullptr ? drv->LSCDrvGet() : nullptr;
  // Only the component that uses a sub-block fails for want of it. The inverse black level needs
  // both of its drivers, since stopping after the first would leave the two with different
  // regions.
  if ((component == kFEStatBlackLevel && blc == nullptr) ||
      (component == kFEStatInverseBlackLevel && (iblc == nullptr || afIblc == nullptr)) ||
      (component == kFEStatLensShading && lsc == nullptr)) {
    return -1;
  }
  // The decimation region is programmed but not recorded. The others are recorded as given, before
  // mapping, so the configuration stays in full-frame pixels.
  if (component != kFEStatDecimation) {
    cfg.componentRegions[component] = r;
  }
  switch (component) {
    case kFEStatBlackLevel:
      blc->RegionSet(x0, y0, x1, y1);
      break;
    case kFEStatInverseBlackLevel:
      iblc->RegionSet(x0, y0, x1, y1);
      afIblc->RegionSet(x0, y0, x1, y1);
      break;
    case kFEStatColorHistogram:
      drv->ColorHistogramRegionSet(x0, y0, x1, y1);
      break;
    case kFEStatLumaRowSums:
      drv->LumaRowSumRegionSet(x0, y0, x1, y1);
      // A region that ends before it starts has no rows or columns.
      s.h->lumaRowSumHeight = U16(std::max(ye, ys) - ys);
      // With xs at 100 and xe at 90 the larger is 100 and the width is 0; a plain unsigned 90 -
      // 100 would wrap to a huge value.
      s.h->lumaColSumWidth = U16(std::max(xe, xs) - xs);
      break;
    case kFEStatHistogram:
      drv->HistogramRegionSet(x0, y0, x1, y1);
      break;
    case kFEStatHistogram1:
      drv->Histogram1RegionSet(x0, y0, x1, y1);
      break;
    case kFEStatTiles:
      drv->TileRegisonSet(x0, y0, x1, y1);
      // Called once the driver holds the new region, the same order as in ZoomUpdate.
      f.StatHdrTileOffsetUpdate(s.ch, s.block);
      break;
    case kFEStatLensShading:
      lsc->RegionSet(x0, y0, x1, y1);
      break;
    case kFEStatThumbnails:
      drv->ThumbnailRegionSet(x0, y0, x1, y1);
      s.h->thumbnailX = x0;
      s.h->thumbnailY = y0;
      s.h->thumbnailSize = packed;
      break;
    case kFEStatLocalHistogram:
      drv->LocalHistRegionSet(x0, y0, x1, y1);
      s.h->localHistSize = packed;
      break;
    case kFEStatFixedPatternNoise:
      drv->FPNSRegionSet(x0, y0, x1, y1);
      s.h->fpnsSize = packed;
      break;
    case kFEStatDecimation:
      // Neither the crop nor the shifts are applied: x 8 and width 100 program the edges 8 and
      // 108.
      drv->SDECRegionSet(U16(static_cast<uint32_t>(r.x)), U16(static_cast<uint32_t>(r.y)),
                         U16(static_cast<uint32_t>(r.x) + r.width),
                         U16(static_cast<uint32_t>(r.y) + r.height));
      break;
    case kFEStatAfTiles:
      // This case uses no driver pointer, which is why a missing driver is tolerated for it above.
      if (s.ch < 2) {
        DenseAFOver(f, s, xs, ys, xe - xs, ye - ys, &CAlgoControlCmds::DenseAFTile);
      } else {
        DenseAFClear(s);
      }
      break;
    // A component that passes the checks but has no case only has its rectangle kept.
    default:
      break;
  }
  return 0;
}

// Switches one component on or off. The driver gets a plain switch, while the header fields keep
// the byte as sent, so an enable of 2 turns the hardware on and is recorded as 2. The driver is
// used without a test, so the caller must ensure that it exists; a missing sub-block driver gives
// -1.
int ComponentEnable(const sStat& s, uint32_t component, uint8_t e) {
  if (component > kFEStatLinearisation || component == kFEStatTiles ||
      component == kFEStatThumbnails || component == kFEStatFixedPatternNoise) {
    return 0;
  }
  CISPFEStatsDrvWexa* drv = s.drv;
  const bool on = e != 0;
  switch (component) {
    case kFEStatDefectivePixels:
      drv->DPREnable(on);
      break;
    case kFEStatBlackLevel:
      if (drv->BLCDrvGet() == nullptr) {
        return -1;
      }
      drv->BLCDrvGet()->Enable(on);
      break;
    case kFEStatInverseBlackLevel:
      // Both drivers are tested before either is switched, so a failure cannot leave one on and
      // the other off.
      if (drv->IBLCDrvGet() == nullptr || drv->AFIBLCDrvGet() == nullptr) {
        return -1;
      }
      drv->IBLCDrvGet()->Enable(on);
      drv->AFIBLCDrvGet()->Enable(on);
      break;
    case kFEStatColorHistogram:
      drv->ColorHistogramEnable(on);
      s.h->colorHistEnable = e;
      break;
    case kFEStatLumaRowSums:
      drv->LumaRowSumEnable(on);
      s.h->lumaRowSumEnable = e;
      break;
    case kFEStatHistogram:
      drv->HistogramEnable(on);
      s.h->histEnable = e;
      break;
    case kFEStatHistogram1:
      drv->Histogram1Enable(on);
      s.h->hist1Enable = e;
      break;
    case kFEStatLensShading:
      if (drv->LSCDrvGet() == nullptr) {
        return -1;
      }
      drv->LSCDrvGet()->Enable(on);
      break;
    case kFEStatLocalHistogram:
      drv->LocalHistogramEnable(on);
      s.h->localHistEnable = e;
      break;
    case kFEStatLinearisation:
      drv->SlinEnable(on);
      break;
    default:
      break;
  }
  return 0;
}

// Keeps the full-frame intervals and programs the decimated ones. The driver takes the vertical
// interval first, the reverse of this function's order: h 64 and v 32 with both shifts at 1 reach
// it as 16, 32.
void TileInterval(const sStat& s, uint16_t h, uint16_t v) {
  s.cfg->tileIntervalV = v;
  s.cfg->tileIntervalH = h;
  s.drv->TileIntervalSet(static_cast<uint16_t>(v >> s.cfg->vShift),
                         static_cast<uint16_t>(h >> s.cfg->hShift));
}

/// The crop-scale part that the crop-scale window and the zoom update share.
void CropScale(const sStat& s, uint16_t a, uint16_t b, const sBTRect& rect) {
  sAlgoControlStatCfg& cfg = *s.cfg;
  cfg.cropScaleValues[0] = a;
  cfg.cropScaleValues[1] = b;
  cfg.cropScaleRect = rect;
  // The header's scale is reset to the same value whatever a and b are; those two are only kept in
  // the configuration.
  s.h->scaleX = s.h->scaleY = 0x10000;
  s.h->hShift = cfg.hShift;
  s.h->vShift = cfg.vShift;
  s.h->cropScaleWidth = U16(rect.width >> cfg.hShift);
  s.h->cropScaleHeight = U16(rect.height >> cfg.vShift);
  // No driver is touched here, so the crop-scale command also works on a channel without one. The
  // flag records that the values above have changed.
  cfg.cropScaleUpdated = 1;
}
namespace {

// The cast through a signed type extends the sign: 0xFFF0 becomes -16 in 32 bits, where direct
// widening would give 65520 and put the rectangle far to the right.
sBTRect Widened(const sCFEStatZoomRect& r) {
  // x and y are signed 16-bit values.
  return {static_cast<uint32_t>(int32_t{static_cast<int16_t>(r.x)}),
          static_cast<uint32_t>(int32_t{static_cast<int16_t>(r.y)}), r.width, r.height};
}

/// The zoom update's thumbnail axis: start, end and factor.
void ThumbnailAxis(uint32_t start, uint32_t end, uint32_t cells, uint32_t minimum, uint32_t limit,
                   uint32_t* from, uint32_t* to, uint32_t* factor) {
  // Signed arithmetic lets an end before the start give a negative factor, which the minimum then
  // replaces. No cells gives 0 instead of a division by zero.
  int32_t f = cells == 0 ? 0
                         : (static_cast<int32_t>(end) - static_cast<int32_t>(start)) /
                               static_cast<int32_t>(cells);
  // Rounds down to an even factor: start 100, end 1000 and 47 cells give 19, then 18.
  f &= ~1;
  const uint32_t fx = std::max<int32_t>(f, static_cast<int32_t>(minimum));
  const uint32_t e = start + fx * cells;
  if (e <= limit) {
    *from = start;
    *to = e;
  } else {
    // Slides the window back by what overhangs. Continuing the example, e is 100 + 18 * 47 = 946;
    // with a limit of 900 the excess is 46, so the window runs from 54 to 900. The start stops at
    // 0.
    const uint32_t excess = (e - limit) & 0xFFFF;
    *from = excess > start ? 0 : start - excess;
    *to = limit;
  }
  *factor = fx;
}

}  // namespace

// Moves the regions that follow the zoom in one command: crop-scale, tiles, AF tiles, histogram
// and thumbnail. Each full-frame rectangle is kept in the configuration, and the values programmed
// are derived from it.
int ZoomUpdate(CAlgoControl& f, const sStat& s, const sStatZoom& z) {
  sAlgoControlStatCfg& cfg = *s.cfg;
  CropScale(s, z.first, z.second, Widened(z.crop));
  // Tile grid.
  cfg.tileIntervalH = z.tileIntervalH;
  cfg.tileIntervalV = z.tileIntervalV;
  // Decimated intervals are rounded down to multiples of four: 50 with a shift of 1 gives 25, then
  // 24.
  const uint32_t hI = (uint32_t{z.tileIntervalH} >> cfg.hShift) & ~3u;
  const uint32_t vI = (uint32_t{z.tileIntervalV} >> cfg.vShift) & ~3u;
  s.drv->TileIntervalSet(U16(vI), U16(hI));
  // Tiles are counted in full-frame pixels, before rounding, and an interval of 0 counts none.
  const uint32_t nX = z.tileIntervalH == 0 ? 0 : z.tiles.width / z.tileIntervalH;
  const uint32_t nY = z.tileIntervalV == 0 ? 0 : z.tiles.height / z.tileIntervalV;
  const sBTRect tiles = Widened(z.tiles);
  cfg.componentRegions[kFEStatTiles] = tiles;
  const uint32_t tx = StatStartMap(tiles.x, cfg.crop.x, cfg.hShift) & ~3u;
  const uint32_t ty = StatStartMap(tiles.y, cfg.crop.y, cfg.vShift) & ~3u;
  // The end is built from whole tiles, not mapped from the rectangle: start 8 with 30 tiles of 24
  // ends at 728.
  s.drv->TileRegisonSet(U16(tx), U16(ty), U16((tx + hI * nX) & ~3u), U16((ty + vI * nY) & ~3u));
  f.StatHdrTileOffsetUpdate(s.ch, s.block);
  // AF tile area: configured over an empty area as well.
  cfg.componentRegions[kFEStatAfTiles] = Widened(z.afTiles);
  if (s.ch < 2) {
    uint32_t x = 0, y = 0, w = 0, h = 0;
    // The area programmed comes from the pre-ISP crop input; the command's own AF rectangle is
    // only kept.
    f.GetAdjustedPreISPCropInput(s.ch, s.block, &x, &y, &w, &h);
    DenseAFOver(f, s, x, y, w, h, &CAlgoControlCmds::DenseAFTile);
  } else {
    DenseAFClear(s);
  }
  // Histogram region.
  const sBTRect hist = Widened(z.histogram);
  cfg.componentRegions[kFEStatHistogram] = hist;
  s.drv->HistogramRegionSet(
      U16(StatStartMap(hist.x, cfg.crop.x, cfg.hShift) & ~3u),
      U16(StatStartMap(hist.y, cfg.crop.y, cfg.vShift) & ~3u),
      U16(StatEndMap(hist.x, hist.width, cfg.crop.x, cfg.crop.width, cfg.hShift)),
      U16(StatEndMap(hist.y, hist.height, cfg.crop.y, cfg.crop.height, cfg.vShift)));
  // Thumbnail region.
  const sBTRect n = Widened(z.thumbnail);
  cfg.componentRegions[kFEStatThumbnails] = n;
  cfg.thumbnailDownsampleX = z.thumbnailDsX;
  cfg.thumbnailDownsampleY = z.thumbnailDsY;
  const uint32_t cx = z.thumbnailDsX == 0 ? 0 : n.width / z.thumbnailDsX;
  const uint32_t cy = z.thumbnailDsY == 0 ? 0 : n.height / z.thumbnailDsY;
  uint32_t x0, x1, fx, y0, y1, fy;
  // The factor is at least 16 across and 2 down, and the limit is the decimated input size, so the
  // window cannot end beyond the input.
  ThumbnailAxis(StatStartMap(n.x, cfg.crop.x, cfg.hShift) & ~3u,
                StatEndMap(n.x, n.width, cfg.crop.x, cfg.crop.width, cfg.hShift), cx, 16,
                cfg.inputWidth >> cfg.hShift, &x0, &x1, &fx);
  ThumbnailAxis(StatStartMap(n.y, cfg.crop.y, cfg.vShift) & ~3u,
                StatEndMap(n.y, n.height, cfg.crop.y, cfg.crop.height, cfg.vShift), cy, 2,
                cfg.inputHeight >> cfg.vShift, &y0, &y1, &fy);
  s.drv->ThumbnailRegionSet(U16(x0), U16(y0), U16(x1), U16(y1));
  s.drv->ThumbnailDownsampleFactorSet(U16(fx), U16(fy));
  s.h->thumbnailX = U16(x0);
  s.h->thumbnailY = U16(y0);
  s.h->thumbnailDsX = U16(fx);
  s.h->thumbnailDsY = U16(fy);
  // Height goes in the low half and width in the high half: 18 * 47 cells across put 846 in the
  // upper 16 bits.
  s.h->thumbnailSize = (fy * cy) | ((fx * cx) << 16);
  cfg.decimationUpdated = 1;
  return 0;
}

int BLCConfig(const sStat& s, const sStatBLC& c) {
  CISPGOCDrv* blc = s.drv->BLCDrvGet();
  // The bit depth sets shifts of 16 - n and n - (16 - n): outside 8-16 they are undefined.
  if (blc == nullptr || c.colour > 3 || c.bits < 8 || c.bits > 16) {
    return -1;
  }
  // Scales levels to 16 bits. With 10 bits the shift is 6, and white 1023 becomes 65472 | 63 =
  // 65535: the top bits are repeated below so that full scale stays full scale.
  const uint32_t shift = 16u - c.bits;
  const uint32_t white = (c.white << shift) | (c.white >> (c.bits - shift));
  // With blackA 64 the scaled black is 4096 and the span 61440.
  const uint32_t span = white - (c.blackA << shift) + 1;
  const uint32_t reciprocal =
      span == 0 ? 0 : static_cast<uint32_t>((uint64_t{1} << 32) / span);  // truncated to 32 bits
  const auto colour = static_cast<eColorChannel>(c.colour);
  s.cfg->blcOffsetA[c.colour] = c.blackA << shift;
  s.cfg->blcOffsetB[c.colour] = c.blackB << shift;
  s.cfg->blcGain[c.colour] = c.gain;
  // The gain is stretched so that the range above black fills 16 bits: the reciprocal of 61440 is
  // 69905, and a gain of 4096 becomes 4369. A span of 0 programs 0.
  blc->GainSet(colour, static_cast<uint16_t>((reciprocal * uint32_t{c.gain}) >> 16));
  // The offsets are programmed as negatives in 17 bits, so 4096 becomes 0x1F000, while the
  // configuration keeps them positive.
  blc->OffsetsSet(colour, (0u - (c.blackA << shift)) & 0x1FFFF,
                  (0u - (c.blackB << shift)) & 0x1FFFF);
  blc->ClipsSet(colour, c.clipLow, c.clipHigh);
  return 0;
}

// Writes the sender's values unscaled and keeps nothing in the configuration. The inverse black
// level and its AF counterpart share it, each passing its own driver, which may be null.
int GOCConfig(CISPGOCDrv* goc, const sStatIBLC& c) {
  if (goc == nullptr || c.colour > 3) {
    return -1;
  }
  const auto colour = static_cast<eColorChannel>(c.colour);
  goc->GainSet(colour, c.gain);
  goc->OffsetsSet(colour, c.offsetA, c.offsetB);
  goc->ClipsSet(colour, c.clipA, c.clipB);
  return 0;
}

int LSCConfig(const sStat& s, const sCLSCConfig& c) {
  CISPLSCDrv* lsc = s.drv->LSCDrvGet();
  if (lsc == nullptr) {
    return -1;
  }
  sAlgoControlStatCfg& cfg = *s.cfg;
  cfg.lscGridIntervalX = c.intervalX;
  cfg.lscGridIntervalY = c.intervalY;
  cfg.lscGridOffset[0] = c.originX;
  cfg.lscGridOffset[1] = c.originY;
  cfg.lscGridSpacing[0] = c.spacingX;
  cfg.lscGridSpacing[1] = c.spacingY;
  // The configuration above keeps full-frame values; the registers are worked from these decimated
  // intervals.
  const uint32_t ix = uint32_t{c.intervalX} >> cfg.hShift;
  const uint32_t iy = uint32_t{c.intervalY} >> cfg.vShift;
  // The grid steps are reciprocals of the decimated intervals plus one, truncated to 32 bits, so
  // an interval of 0 programs 0.
  const auto step = [](uint32_t interval) {
    return static_cast<uint32_t>((uint64_t{1} << 32) / (uint64_t{interval} + 1));
  };
  lsc->GridIntervalSet(step(ix), step(iy));
  // Gives the origin's distance into the grid as a fraction of the interval, in units of 1/32768,
  // rounded to nearest. A decimated distance of 8 with an interval of 32 gives 8 * 131072 / 32 =
  // 32768, then 8192, a quarter. An interval of 0 would divide by zero, so it gives 0.
  const auto offset = [](int32_t origin, uint16_t grid, uint8_t shift, uint32_t interval) {
    if (interval == 0) {
      return 0u;
    }
    const uint32_t o = (static_cast<uint32_t>((origin + grid) >> shift) << 17) / interval;
    return ((o >> 1) + 1) >> 1;
  };
  lsc->GridOffsetSet(offset(cfg.crop.x, c.originX, cfg.hShift, ix),
                     offset(cfg.crop.y, c.originY, cfg.vShift, iy));
  lsc->GridSpacingSet(U16(uint32_t{c.spacingX} >> cfg.hShift),
                      U16(uint32_t{c.spacingY} >> cfg.vShift));
  lsc->ConfigFirstPix(static_cast<eFEFirstPixelType>(c.firstPixel));
  // The table stays the caller's; this block's driver neither reads nor keeps it.
  lsc->LSCTableSet();
  return 0;
}

}  // namespace irisk::stat_cmd
