// Statistics decimation and crop: the sensor's tuning may have the statistics blocks measure a
// decimated image (a shift per direction, by sensor mode and frame rate), and the sensor's crop
// moves the statistics input. When either changes, every stored window, region and grid is
// converted again into decimated, crop-relative statistics pixels and programmed; the floating
// AE/AWB and AF windows are then kept inside the decimated frame.
//
// A region is converted by one rule: its start less the crop's origin, not before 0; its end less
// the origin, at least 8 and at most the crop's size; both shifted and rounded down to a multiple
// of 4.
#include <algorithm>
#include <cstring>

#include "base/arithmetic.h"
#include "irisk/algo/wexa/CAlgoControlWexa.h"
#include "irisk/bases/CSensorTuningParam.h"
#include "irisk/engine/blocks/CISPFEStatsDrv.h"
#include "irisk/engine/blocks/CISPGOCDrv.h"
#include "irisk/engine/blocks/CISPLSCDrv.h"
#include "irisk/records/frame_extra_info.h"
#include "irisk/records/frame_metadata.h"
#include "irisk/stats/fe_stat_commands.h"

namespace irisk {
namespace {

// Windows 2 and 3 are not in the list, so a change of decimation or crop does not configure them
// again. ValidateFloatingWindow still checks them, as it goes through the whole range.
constexpr unsigned kReappliedAeAwb[] = {0, 1, 4, 5, 6, 7};
constexpr uint32_t kUnitScale = 0x10000;

// One direction of a region in decimated, crop-relative statistics pixels.
struct sSpan {
  // A multiple of 4, relative to the crop's origin.
  uint32_t start;
  // One past the last pixel, also a multiple of 4 and at least start, so that end - start cannot
  // wrap round in unsigned arithmetic.
  uint32_t end;
};
// Example: origin 1000, size 500, crop origin 200, crop size 3000, shift 1. The start is 800,
// halved to 400; the end is 1300, halved to 650 and rounded down to 648.
sSpan Convert(uint32_t origin, uint32_t size, uint32_t crop, uint32_t cropSize, uint8_t shift) {
  // The difference is taken in 64 signed bits because a region may begin before the crop; in 32
  // unsigned bits it would wrap to a huge start instead of going to 0.
  const int64_t start = std::max<int64_t>(int64_t{origin} - crop, 0);
  int64_t end = std::max<int64_t>(int64_t{origin} + size - crop, 8);
  // A crop size of 0 means that no crop is known yet, and the end is then left without an upper
  // limit.
  if (cropSize != 0) {
    end = std::min<int64_t>(end, cropSize);
  }
  const auto s = static_cast<uint32_t>(base::ShiftRight(start, shift)) & ~3u;
  const auto e = static_cast<uint32_t>(base::ShiftRight(end, shift)) & ~3u;
  // A region that begins past the crop comes out empty. With start 4000, crop size 3000 and no
  // shift, the end is cut to 3000 and then raised to 4000 again.
  return {s, std::max(s, e)};
}

// 2^32 / (cell + 1), the shading grid's step for a cell of `cell` statistics pixels.
uint32_t GridInterval(uint32_t cell) {
  // A cell of 63 gives 2^32 / 64 = 67108864. A cell of 0 would give 2^32 itself, which does not
  // fit 32 bits and is held at the largest value.
  return static_cast<uint32_t>(std::min<uint64_t>(
      base::DivideOrZero<uint64_t>(uint64_t{1} << 32, uint64_t{cell} + 1), UINT32_MAX));
}

// The shading grid's first sample, in the grid's own 1/2 steps, rounded.
uint32_t GridOffset(uint32_t origin, uint32_t cell) {
  // One cell comes out as 32768: origin 32 with cell 63 gives t = 65536 and the result 16384, half
  // a cell. The shift by 17 is done in 64 bits because it would overflow 32 for an origin of 32768
  // or more.
  const uint64_t t = (uint64_t{origin} << 17) / (uint64_t{cell} + 1);
  return static_cast<uint32_t>((t / 2 + 1) >> 1);
}

}  // namespace

// Brings the shading grid into decimated pixels. The cell is shifted first, and both the interval
// and the offset are worked out from that shifted cell, since they have to describe the same grid.
// A cell of 127 with shift 1 becomes 63 and so has an interval of 2^32 / 64.
void CAlgoControlWexa::StatShadingGridSet(CISPLSCDrv* lsc, uint32_t cropX, uint32_t cropY,
                                          const uint16_t (&cell)[2], const uint16_t (&offset)[2],
                                          const uint16_t (&spacing)[2], uint8_t sX, uint8_t sY) {
  const uint32_t cellX = base::ShiftRight(uint32_t{cell[0]}, sX);
  const uint32_t cellY = base::ShiftRight(uint32_t{cell[1]}, sY);
  lsc->GridIntervalSet(GridInterval(cellX), GridInterval(cellY));
  // The crop's origin is added before the shift, so the first sample moves along the grid with the
  // crop and the sum is rounded once.
  lsc->GridOffsetSet(GridOffset(base::ShiftRight(cropX + offset[0], sX), cellX),
                     GridOffset(base::ShiftRight(cropY + offset[1], sY), cellY));
  lsc->GridSpacingSet(static_cast<uint16_t>(base::ShiftRight(uint32_t{spacing[0]}, sX)),
                      static_cast<uint16_t>(base::ShiftRight(uint32_t{spacing[1]}, sY)));
}

// Looks for a change in the shifts or the crop and calls DecimationAndCropUpdate when there is
// one. It answers 0 both for an unchanged frame and for a converted one. It has to run before code
// that uses the block's shifts for this frame.
int CAlgoControlWexa::StatDecimationProcess(uint64_t channel, uint8_t instance, sMetaData* metadata,
                                            sFrameExtraInfo* extra) {
  sAlgoControlChDescr* d = DescriptorGet(channel);
  if (d == nullptr || metadata == nullptr || instance >= kStatBlocks) {
    return -1;  // the third instance has no record here
  }
  sAlgoControlStatCfg& cfg = d->statCfg[instance];
  if (CSensorTuningParam* tuning = Frame().tuning) {
    // The present shifts go in as starting values, so a direction that the tuning leaves alone
    // compares as unchanged.
    uint8_t x = cfg.decimationConfig[0], y = cfg.decimationConfig[1];
    tuning->StatDecimationGet(static_cast<uint16_t>(metadata->modeValue), metadata->frameRate, &x,
                              &y, true);
    if (x != cfg.decimationConfig[0] || y != cfg.decimationConfig[1]) {
      cfg.decimationConfig[0] = x;
      cfg.decimationConfig[1] = y;
      cfg.decimationUpdated = 1;
    }
  }
  // Still and own-parameter flows take the size from the alternative input size; the origin comes
  // from the sensor crop plus the frame's offset in either case.
  const bool still = extra != nullptr && (extra->flowKind == kAlgoControlFlowStill ||
                                          extra->flowKind == kAlgoControlFlowOwnParameters);
  const int32_t* sensor = metadata->pdaf.sensorCrop;
  const sMetaStatsGen12Inputs& in = metadata->statsGen12;
  const sBTRect crop = {static_cast<uint32_t>(sensor[0]) + in.cropOffset[0],
                        static_cast<uint32_t>(sensor[1]) + in.cropOffset[1],
                        still ? metadata->gen12.altWidth[0] : static_cast<uint32_t>(sensor[2]),
                        still ? metadata->gen12.altHeight[0] : static_cast<uint32_t>(sensor[3])};
  // The new crop is stored before the update because DecimationAndCropUpdate and ComponentDecimate
  // read it from the record. With an equal crop, a pending change of the shifts is enough to go
  // on.
  if (std::memcmp(&crop, &cfg.crop, sizeof crop) != 0) {
    cfg.crop = crop;
  } else if (cfg.decimationUpdated == 0) {
    return 0;
  }
  DecimationAndCropUpdate(channel, instance);
  // Cleared after the update, so the next frame with the same shifts and crop returns early.
  cfg.decimationUpdated = 0;
  return 0;
}

// Applies the stored shifts and crop to the header, the driver and the stored windows, regions and
// grids. The shifts are published first, because the conversions below depend on them. Without a
// driver or header it still records the shifts and answers 0.
int CAlgoControlWexa::DecimationAndCropUpdate(uint64_t channel, uint8_t instance) {
  sAlgoControlChDescr* d = DescriptorGet(channel);
  if (d == nullptr || instance >= kStatBlocks) {
    return -1;
  }
  sAlgoControlStatCfg& cfg = d->statCfg[instance];
  _FE_3A_Stats_Wexa* h = StatHeader(channel, instance);
  const uint8_t sX = cfg.decimationConfig[0];
  const uint8_t sY = cfg.decimationConfig[1];
  // ComponentDecimate and ThumbnailDecimate read hShift and vShift, not decimationConfig, so these
  // two have to be set before the loops below.
  cfg.hShift = sX;
  cfg.vShift = sY;
  const uint32_t frameW = base::ShiftRight(cfg.crop.width, sX);
  const uint32_t frameH = base::ShiftRight(cfg.crop.height, sY);
  if (h != nullptr) {
    h->hShift = sX;
    h->vShift = sY;
    h->cropScaleWidth = static_cast<uint16_t>(frameW);
    h->cropScaleHeight = static_cast<uint16_t>(frameH);
    h->scaleX = h->scaleY = kUnitScale;
  }
  CISPFEStatsDrv* drv = StatsDriver(channel, instance);
  if (drv == nullptr || h == nullptr) {
    return 0;
  }
  drv->DecimationConfig(sX, sY);
  for (const unsigned i : kReappliedAeAwb) {
    // A window without an area counts as not configured and is passed over.
    if (cfg.aeAwbWindows[i].width != 0 && cfg.aeAwbWindows[i].height != 0) {
      ConfigAWBWindow(channel, instance, static_cast<uint16_t>(i), &cfg.aeAwbWindows[i]);
    }
  }
  for (unsigned i = 0; i < kAfWindows; ++i) {
    if (cfg.afWindows[i].width != 0 && cfg.afWindows[i].height != 0) {
      ConfigAFWindow(channel, instance, static_cast<uint16_t>(i), &cfg.afWindows[i]);
    }
  }
  for (unsigned component = 1; component < kStatComponents; ++component) {
    // The stored region stays in undecimated pixels; ComponentDecimate reads it and does not write
    // it back. Repeated changes of the shift therefore start from the same rectangle and do not
    // add up rounding.
    const sBTRect& r = cfg.componentRegions[component];
    if (r.width != 0 && r.height != 0) {
      ComponentDecimate(channel, instance, component);
    }
  }
  // An interval of 0 in either direction means that no shading grid has been stored.
  if (cfg.lscGridIntervalX != 0 && cfg.lscGridIntervalY != 0) {
    if (CISPLSCDrv* lsc = drv->LSCDrvGet()) {
      const uint16_t cell[2] = {cfg.lscGridIntervalX, cfg.lscGridIntervalY};
      StatShadingGridSet(lsc, cfg.crop.x, cfg.crop.y, cell, cfg.lscGridOffset, cfg.lscGridSpacing,
                         sX, sY);
    }
  }
  // The shift is applied to a copy. Shifting the stored configuration itself would reduce it again
  // at the next update, for example from 800 to 400 and then to 200.
  sCFEStatFPNSConfig fpns = cfg.fpnsConfig;
  for (unsigned k = 0; k < 4; ++k) {
    fpns.x[k] = base::ShiftRight(fpns.x[k], sX);
    fpns.y[k] = base::ShiftRight(fpns.y[k], sY);
  }
  drv->FPNSConfigSet(&fpns);
  StatHdrBufferFill(channel, instance);
  // This region takes the crop's full size, before the shifts, unlike the regions converted above.
  // It begins at 0 because coordinates are relative to the crop.
  drv->SDECRegionSet(0, 0, cfg.crop.width, cfg.crop.height);
  return 0;
}

// Converts one stored region and programs it into the block that belongs to the component, with
// the header fields that describe the result. The channel, its driver and its header must exist
// and hShift and vShift must be current; DecimationAndCropUpdate sees to both before it calls.
void CAlgoControlWexa::ComponentDecimate(uint64_t channel, uint8_t instance, unsigned component) {
  sAlgoControlChDescr* d = DescriptorGet(channel);
  const sAlgoControlWexaCh* w = WexaChannelGet(channel);
  CISPFEStatsDrv* drv = StatsDriver(channel, instance);
  _FE_3A_Stats_Wexa* h = StatHeader(channel, instance);
  const sAlgoControlStatCfg& cfg = d->statCfg[instance];
  const sBTRect& r = cfg.componentRegions[component];
  const uint8_t sX = cfg.hShift, sY = cfg.vShift;
  const sSpan x = Convert(r.x, r.width, cfg.crop.x, cfg.crop.width, sX);
  const sSpan y = Convert(r.y, r.height, cfg.crop.y, cfg.crop.height, sY);
  const uint32_t wd = x.end - x.start, ht = y.end - y.start;
  // These blocks take 16-bit corners, and one that the driver does not have is passed over.
  const auto region16 = [&](CISPGOCDrv* goc) {
    if (goc != nullptr) {
      goc->RegionSet(static_cast<uint16_t>(x.start), static_cast<uint16_t>(y.start),
                     static_cast<uint16_t>(x.end), static_cast<uint16_t>(y.end));
    }
  };
  switch (component) {
    case kFEStatBlackLevel:
      region16(drv->BLCDrvGet());
      return;
    // One stored region serves two blocks here, which have to stay on the same pixels.
    case kFEStatInverseBlackLevel:
      region16(drv->IBLCDrvGet());
      region16(drv->AFIBLCDrvGet());
      return;
    case kFEStatColorHistogram:
      drv->ColorHistogramRegionSet(x.start, y.start, x.end, y.end);
      return;
    case kFEStatLumaRowSums:
      drv->LumaRowSumRegionSet(x.start, y.start, x.end, y.end);
      h->lumaRowSumHeight = static_cast<uint16_t>(ht);
      h->lumaColSumWidth = static_cast<uint16_t>(wd);
      return;
    case kFEStatHistogram:
      drv->HistogramRegionSet(x.start, y.start, x.end, y.end);
      return;
    case kFEStatHistogram1:
      drv->Histogram1RegionSet(x.start, y.start, x.end, y.end);
      return;
    case kFEStatTiles: {
      // The stored counts divide the region into cells; a region narrower than one cell has no
      // tiles, and the tile area is then programmed empty.
      const uint32_t cellW = base::DivideOrZero(r.width, uint32_t{cfg.tileIntervalH});
      const uint32_t cellH = base::DivideOrZero(r.height, uint32_t{cfg.tileIntervalV});
      // The count is rounded down to a multiple of 4, and the pixels left over at the end of the
      // region are not covered by tiles.
      const uint32_t nX = base::DivideOrZero(wd, cellW) & ~3u;
      const uint32_t nY = base::DivideOrZero(ht, cellH) & ~3u;
      if (cfg.tileIntervalH == 0 || cfg.tileIntervalV == 0) {
        return;
      }
      drv->TileRegisonSet(x.start, y.start, x.start + nX * cellW, y.start + nY * cellH);
      // The vertical count goes first, the other way round from the horizontal-first order used
      // for the region.
      drv->TileIntervalSet(static_cast<uint16_t>(nY), static_cast<uint16_t>(nX));
      StatHdrTileOffsetUpdate(channel, instance);
      return;
    }
    case kFEStatLensShading:
      if (CISPLSCDrv* lsc = drv->LSCDrvGet()) {
        lsc->RegionSet(static_cast<uint16_t>(x.start), static_cast<uint16_t>(y.start),
                       static_cast<uint16_t>(x.end), static_cast<uint16_t>(y.end));
      }
      return;
    case kFEStatThumbnails:
      ThumbnailDecimate(channel, instance, x.start, y.start, wd, ht);
      return;
    case kFEStatLocalHistogram: {
      // This check has to come before the plain divisions below, which would otherwise divide by
      // zero.
      if (cfg.localHistBlockWidth == 0 || cfg.localHistBlockHeight == 0) {
        return;
      }
      // The stored values act as counts, as they do for the tiles: 1920 pixels with a value of 16
      // give blocks of 120, and a decimated width of 960 then holds 8 of them.
      const uint32_t blockW = r.width / cfg.localHistBlockWidth;
      const uint32_t blockH = r.height / cfg.localHistBlockHeight;
      const uint32_t nX = base::DivideOrZero(wd, blockW);
      const uint32_t nY = base::DivideOrZero(ht, blockH);
      drv->LocalHistRegionSet(x.start, y.start, x.start + blockW * nX, y.start + blockH * nY);
      drv->LocalHistogramBlockSizeSet(static_cast<uint16_t>(nX), static_cast<uint16_t>(nY));
      h->localHistSize =
          PackedSize(static_cast<uint16_t>(blockW * nX), static_cast<uint16_t>(blockH * nY));
      h->localHistBlockW = static_cast<uint16_t>(nX);
      h->localHistBlockH = static_cast<uint16_t>(nY);
      return;
    }
    case kFEStatFixedPatternNoise:
      drv->FPNSRegionSet(x.start, y.start, x.end, y.end);
      h->fpnsSize = PackedSize(static_cast<uint16_t>(wd), static_cast<uint16_t>(ht));
      return;
    case kFEStatHistogram0B:
      drv->Histogram0BRegionSet(x.start, y.start, x.end, y.end);
      return;
    case kFEStatAfTiles: {
      // Dense AF runs on channels 0 and 1 and while its off switch is 0; elsewhere the header's
      // valid flag and centres are cleared, so no values of an earlier frame remain.
      const bool dense = channel <= 1 && w->stats.processing.denseAfOff == 0;
      h->denseAFFaceValid = h->afGridValid = h->denseAFOtherValid = 0;
      if (!dense) {
        h->denseAFValid = 0;
        std::memset(h->denseAFCentre, 0, sizeof h->denseAFCentre);
        return;
      }
      const sBTRegion region = {x.start, y.start, x.start + wd, y.start + ht};
      // The last argument is the row three quarters down the region: 900 for a region of height
      // 1200 that starts at 0.
      ConfigDenseAFTile(channel, instance, &region, y.start + 3 * ht / 4);
      h->denseAFValid = 1;
      // Two points, at a quarter and at three quarters of the region. A region of 1600 by 1200 at
      // the origin gives (400, 300) and (1200, 900).
      h->denseAFCentre[0] = x.start + wd / 4;
      h->denseAFCentre[1] = y.start + ht / 4;
      h->denseAFCentre[2] = x.start + 3 * wd / 4;
      h->denseAFCentre[3] = y.start + 3 * ht / 4;
      return;
    }
    default:
      return;  // components 0, 12 and 13 have nothing to convert
  }
}

// Keeps the cell size of the undecimated region and works out how many cells fit, then moves the
// area so that it stays in the decimated frame. x0, y0, wd and ht are already converted; the
// stored region is used for the cell size alone.
void CAlgoControlWexa::ThumbnailDecimate(uint64_t channel, uint8_t instance, uint32_t x0,
                                         uint32_t y0, uint32_t wd, uint32_t ht) {
  const sAlgoControlStatCfg& cfg = DescriptorGet(channel)->statCfg[instance];
  CISPFEStatsDrv* drv = StatsDriver(channel, instance);
  _FE_3A_Stats_Wexa* h = StatHeader(channel, instance);
  const sBTRect& r = cfg.componentRegions[kFEStatThumbnails];
  if (cfg.thumbnailDownsampleX == 0 || cfg.thumbnailDownsampleY == 0) {
    return;
  }
  const uint32_t cellW = r.width / cfg.thumbnailDownsampleX;
  const uint32_t cellH = r.height / cfg.thumbnailDownsampleY;
  if (cellW == 0 || cellH == 0) {
    drv->ThumbnailRegionSet(x0, y0, x0, y0);  // narrower than one cell: nothing to measure
    return;
  }
  // The factors are even and have lower limits of 16 and 2. With cells of 100 pixels, a width of
  // 2000 gives 20, but a width of 1000 gives 10, which is raised to 16, so the span of 1600 is
  // then wider than the region.
  const uint32_t factorX = std::max<uint32_t>((wd / cellW) & ~1u, 16);
  const uint32_t factorY = std::max<uint32_t>((ht / cellH) & ~1u, 2);
  const uint32_t spanX = factorX * cellW;
  const uint32_t spanY = factorY * cellH;
  const uint32_t edgeX = base::ShiftRight(cfg.crop.width, cfg.hShift);
  const uint32_t edgeY = base::ShiftRight(cfg.crop.height, cfg.vShift);
  // A span that runs over the right edge is moved left: x0 = 500, span 1600 and edge 2000 give a
  // start of 400. A span wider than the frame starts at 0 and is cut at the edge below.
  const uint32_t startX = x0 + spanX > edgeX ? (edgeX > spanX ? edgeX - spanX : 0) : x0;
  const uint32_t startY = y0 + spanY > edgeY ? (edgeY > spanY ? edgeY - spanY : 0) : y0;
  drv->ThumbnailRegionSet(startX, startY, std::min(edgeX, startX + spanX),
                          std::min(edgeY, startY + spanY));
  drv->ThumbnailDownsampleFactorSet(static_cast<uint16_t>(factorX), static_cast<uint16_t>(factorY));
  h->thumbnailX = static_cast<uint16_t>(startX);
  h->thumbnailY = static_cast<uint16_t>(startY);
  h->thumbnailDsX = static_cast<uint16_t>(factorX);
  h->thumbnailDsY = static_cast<uint16_t>(factorY);
  h->thumbnailSize = PackedSize(static_cast<uint16_t>(spanX), static_cast<uint16_t>(spanY));
}

// Reads the enabled windows back from the driver and programs again those that overstep the
// decimated frame. It has to run after the windows and the shifts have been set, since it checks
// what the driver holds and not the stored windows.
void CAlgoControlWexa::ValidateFloatingWindow(uint64_t channel, uint8_t instance) {
  const sAlgoControlChDescr* d = DescriptorGet(channel);
  CISPFEStatsDrv* drv = StatsDriver(channel, instance);
  if (d == nullptr || drv == nullptr || instance >= kStatBlocks) {
    return;
  }
  const sAlgoControlStatCfg& cfg = d->statCfg[instance];
  // Before a crop is known, the input size that FEStatInstanceSetup stored stands in for it.
  const uint32_t width = cfg.crop.width != 0 ? cfg.crop.width : cfg.inputWidth;
  const uint32_t height = cfg.crop.height != 0 ? cfg.crop.height : cfg.inputHeight;
  // Signed, so that the limits and sums in keep can be compared without wrapping, and rounded down
  // to a multiple of 4 like the converted regions.
  const int32_t W = static_cast<int32_t>(base::ShiftRight(width, cfg.hShift) & ~3u);
  const int32_t H = static_cast<int32_t>(base::ShiftRight(height, cfg.vShift) & ~3u);
  if (W < 8 || H < 8) {
    return;  // no frame to keep a window in: W - 4 would wrap round
  }
  const auto keep = [W, H](const sBTRect& r, int32_t& x, int32_t& y, int32_t& w, int32_t& h) {
    // The origin is held at least 4 pixels before the edge, then the size is cut to what remains.
    // With W = 1000, x = 1200 becomes 996 with a width of 4, while x = 990 with width 100 stays
    // and gets a width of 10.
    x = std::min(static_cast<int32_t>(r.x), W - 4);
    y = std::min(static_cast<int32_t>(r.y), H - 4);
    w = x + static_cast<int32_t>(r.width) > W ? W - x : static_cast<int32_t>(r.width);
    h = y + static_cast<int32_t>(r.height) > H ? H - y : static_cast<int32_t>(r.height);
    return x != static_cast<int32_t>(r.x) || y != static_cast<int32_t>(r.y) ||
           w != static_cast<int32_t>(r.width) || h != static_cast<int32_t>(r.height);
  };
  for (uint16_t i = 0; i < kAeAwbWindows; ++i) {
    sBTRect r = {};
    int32_t x, y, w, h;
    // keep stands last because it needs the rectangle that was read, and it alone fills x, y, w
    // and h. It answers true when something changed, so windows that fit are not programmed again.
    if (drv->IsAWBAEWindowEnable(i) && drv->AWBAEWindowGet(i, &r) == 0 && keep(r, x, y, w, h)) {
      // The driver takes corners here, while the window was read as origin and size.
      drv->AWBAEWindowCongfig(i, static_cast<uint16_t>(x), static_cast<uint16_t>(y),
                              static_cast<uint16_t>(x + w), static_cast<uint16_t>(y + h));
    }
  }
  for (uint16_t i = 0; i < kAfWindows; ++i) {
    sBTRect r = {};
    int32_t x, y, w, h;
    if (drv->IsAFWindowEnable(i) && drv->AFWindowGet(i, &r) == 0 && keep(r, x, y, w, h)) {
      drv->AFWindowCongfig(i, static_cast<uint16_t>(x), static_cast<uint16_t>(y),
                           static_cast<uint16_t>(x + w), static_cast<uint16_t>(y + h));
    }
  }
}

}  // namespace irisk
