// The statistics commands' handlers: windows, component regions and enables, tiles, the zoom
// update and crop-scale window, the block configurations that compute register values, and the
// settings that pass straight to the block's driver. Each keeps what it is told in the block's
// configuration (full-frame) and programs the block's front-end statistics driver (statistics
// pixels) at once. A block above 1, an index beyond its table and a driver that the channel does
// not have are refused before anything changes.
#include <algorithm>
#include <cstring>

#include "irisk/abi/fe_stats.h"
#include "irisk/algo/CAlgoControl.h"
#include "irisk/algo/algo_control_cmd_table.h"
#include "irisk/engine/blocks/stats/CISPFEStatsDrvWexa.h"

namespace irisk {

namespace {

template <typename Arguments>
sStatCmd<Arguments>& Stat(void* block) {
  return *static_cast<sStatCmd<Arguments>*>(block);
}

template <typename Arguments>
constexpr uint16_t StatSize() {
  return BlockSize<sStatCmd<Arguments>>();
}

/// What a handler works on: the block's configuration, header and driver.
struct sStat {
  sAlgoControlStatCfg* cfg;
  _FE_3A_Stats_Wexa* h;
  CISPFEStatsDrvWexa* drv;
  uint64_t ch;
  uint8_t block;
};

/// False for a block above 1, or a driver that the handler needs and the channel lacks.
bool Open(sAlgoControlChDescr& d, const sStatCmdHead& head, bool driver, sStat* s) {
  if (head.block >= kStatBlocks || d.statHeader[head.block] == nullptr) {
    return false;
  }
  *s = {&d.statCfg[head.block], reinterpret_cast<_FE_3A_Stats_Wexa*>(d.statHeader[head.block]),
        d.feStatDrv[head.block], d.channel, head.block};
  return !driver || s->drv != nullptr;
}

bool Below(int64_t index, unsigned count) { return index >= 0 && index < count; }

uint16_t U16(uint32_t value) { return static_cast<uint16_t>(value & 0xFFFF); }

int Inert(CAlgoControl&, sAlgoControlChDescr&, void*) { return 0; }

/// The dense AF tiles over (x, y, w, h), statistics pixels, with the header's dense AF fields.
void DenseAFOver(CAlgoControl& f, const sStat& s, uint32_t x, uint32_t y, uint32_t w, uint32_t h,
                 void (*configure)(CAlgoControl&, uint64_t, uint64_t, const sBTRegion*, uint32_t)) {
  const sBTRegion region = {x, y, x + w, y + h};
  configure(f, s.ch, s.block, &region, y + h / 4 + h / 2);
  s.h->denseAFValid = 1;
  s.h->denseAFFaceValid = s.h->afGridValid = s.h->denseAFOtherValid = 0;
  s.h->denseAFCentre[0] = x + w / 4;
  s.h->denseAFCentre[1] = y + h / 4;
  s.h->denseAFCentre[2] = x + w / 4 + w / 2;
  s.h->denseAFCentre[3] = y + h / 4 + h / 2;
}

/// Channels 2 and above have no dense AF tiles: the header's dense AF fields are cleared.
void DenseAFClear(const sStat& s) {
  s.h->afTileColumns = s.h->afTileRows = 0;
  s.h->denseAFValid = s.h->denseAFFaceValid = s.h->afGridValid = s.h->denseAFOtherValid = 0;
}

/// The per-block window enable: AE (0), AWB (1) or AF (2).
int WindowEnable(sAlgoControlChDescr& d, void* block, int kind) {
  const auto& c = Stat<sStatWindowEnable>(block);
  sStat s;
  if (!Open(d, c.head, true, &s) || !Below(c.args.window, kind == 2 ? kAfWindows : kAeAwbWindows)) {
    return -1;
  }
  const auto i = static_cast<uint16_t>(c.args.window);
  uint32_t* size = kind == 0   ? s.h->aeWindowSize
                   : kind == 1 ? s.h->awbWindowSize
                               : s.h->afWindowSize;
  uint8_t* enable = kind == 0   ? s.h->aeWindowEnable
                    : kind == 1 ? s.h->awbWindowEnable
                                : s.h->afWindowEnable;
  if (c.args.enable == 0) {
    size[i] = 0;
  }
  if (kind == 2) {
    s.drv->AFCongfig(i, c.args.enable != 0);
  } else {
    s.drv->AWBAECongfig(i, c.args.enable != 0);
  }
  enable[i] = c.args.enable;
  return 0;
}

/// The AE/AWB and AF read-back: the programmed window in full-frame coordinates.
int WindowGet(sAlgoControlChDescr& d, void* block, bool af) {
  auto& c = Stat<sStatWindowRect>(block);
  sStat s;
  if (!Open(d, c.head, true, &s) || !Below(c.args.window, af ? kAfWindows : kAeAwbWindows)) {
    return -1;
  }
  sBTRect r = {};
  if (af) {
    s.drv->AFWindowGet(static_cast<uint16_t>(c.args.window), &r);
  } else {
    s.drv->AWBAEWindowGet(static_cast<uint16_t>(c.args.window), &r);
  }
  c.args.rect = StatBackMap(*s.cfg, r);
  return 0;
}

/// A full-frame rectangle moved into the crop when the crop is in force.
sBTRect CropAdjusted(CAlgoControl& f, const sStat& s, const sBTRect& r) {
  sBTRect out = r;
  if (StatCropInForce(*s.cfg)) {
    f.AdjustWindowForPreISPCrop(s.ch, s.block, &r, &out);
  }
  return out;
}

int AEWindowSet(CAlgoControl& f, sAlgoControlChDescr& d, void* block) {
  const auto& c = Stat<sStatWindowRect>(block);
  sStat s;
  if (!Open(d, c.head, true, &s) || !Below(c.args.window, kAeAwbWindows)) {
    return -1;
  }
  const auto i = static_cast<uint16_t>(c.args.window);
  sAlgoControlStatCfg& cfg = *s.cfg;
  cfg.aeAwbWindows[i] = c.args.rect;
  const sBTRect r = CropAdjusted(f, s, c.args.rect);
  const uint32_t W = cfg.crop.width != 0 ? cfg.crop.width : cfg.inputWidth;
  const uint32_t H = cfg.crop.height != 0 ? cfg.crop.height : cfg.inputHeight;
  const uint32_t Ws = (W >> cfg.hShift) & ~3u;
  const uint32_t Hs = (H >> cfg.vShift) & ~3u;
  if (Ws < 4 || Hs < 4) {
    // No input size yet: the window is kept and placed once the size and decimation are known.
    return 0;
  }
  const auto axis = [](int32_t start, uint32_t length, uint8_t shift, uint32_t limit, uint32_t* p,
                       uint32_t* l) {
    uint32_t x = static_cast<uint32_t>(start >> shift);
    x = x > limit - 4 ? limit - 4 : x;
    uint32_t w = length >> shift;
    w = x + w > limit ? limit - x : w;
    *p = x;
    *l = w;
  };
  uint32_t xs, ws, ys, hs;
  axis(r.x, r.width, cfg.hShift, Ws, &xs, &ws);
  axis(r.y, r.height, cfg.vShift, Hs, &ys, &hs);
  s.h->aeWindowSize[i] = hs | ws << 16;
  s.drv->AWBAEWindowCongfig(i, U16(xs), U16(ys), U16(xs + ws), U16(ys + hs));
  return 0;
}

int AWBWindowSet(CAlgoControl& f, sAlgoControlChDescr& d, void* block) {
  const auto& c = Stat<sStatWindowRect>(block);
  sStat s;
  if (!Open(d, c.head, true, &s) || !Below(c.args.window, kAeAwbWindows)) {
    return -1;
  }
  const auto i = static_cast<uint16_t>(c.args.window);
  const sAlgoControlStatCfg& cfg = *s.cfg;
  s.cfg->aeAwbWindows[i] = c.args.rect;
  const sBTRect r = CropAdjusted(f, s, c.args.rect);
  s.h->awbWindowSize[i] = StatPackedSize(r.width, r.height, cfg.hShift, cfg.vShift);
  s.drv->AWBAEWindowCongfig(i, U16(static_cast<uint32_t>(static_cast<int32_t>(r.x) >> cfg.hShift)),
                            U16(static_cast<uint32_t>(static_cast<int32_t>(r.y) >> cfg.vShift)),
                            U16((static_cast<uint32_t>(r.x) + r.width) >> cfg.hShift),
                            U16((static_cast<uint32_t>(r.y) + r.height) >> cfg.vShift));
  return 0;
}

}  // namespace

// The generation layer's dense AF tiles, reached from the handlers through the filter.
void CAlgoControlCmds::DenseAFTile(CAlgoControl& f, uint64_t channel, uint64_t block,
                                   const sBTRegion* region, uint32_t bottom) {
  f.ConfigDenseAFTile(channel, block, region, bottom);
}

void CAlgoControl::UpdateAFWindow(uint64_t channel, sBTRect rect, int32_t window, uint8_t block) {
  _FE_3A_Stats_Wexa* h = StatHeader(channel, block);
  CISPFEStatsDrvWexa* driver = StatDriver(channel, block);
  if (h == nullptr || driver == nullptr || !Below(window, kAfWindows)) {
    return;
  }
  sAlgoControlStatCfg& cfg = descriptors_[channel].statCfg[block];
  const auto i = static_cast<uint16_t>(window);
  const bool faceUnchanged =
      std::memcmp(&cfg.faceAFWindow, &cfg.faceAFWindowHw, sizeof(sBTRect)) == 0;
  cfg.afWindows[i] = rect;
  ConfigAFWindow(channel, block, i, &rect);
  if (channel < 2) {
    uint32_t x = 0, y = 0, w = 0, hh = 0;
    GetAdjustedPreISPCropInput(channel, block, &x, &y, &w, &hh);
    const sStat s = {&cfg, h, driver, channel, block};
    if (i == 0 && w != 0 && hh != 0) {
      DenseAFOver(*this, s, x, y, w, hh, &CAlgoControlCmds::DenseAFTile);
    }
    if (i == 15 && rect.width != 0 && rect.height != 0 && w != 0 && hh != 0) {
      const int32_t x0 = h->afWindowX[0];
      const int32_t y0 = h->afWindowY[0];
      const int32_t x1 = h->afWindowX[15] + static_cast<int32_t>(h->afWindowSize[15] >> 16);
      const int32_t y1 = h->afWindowY[15] + static_cast<int32_t>(h->afWindowSize[15] & 0xFFFF);
      if (x1 > x0 && y1 > y0) {
        if (static_cast<uint32_t>(y1) > y + hh / 4 + hh / 2) {
          const sBTRegion region = {x, y, x + w, y + hh};
          ConfigDenseAFTile(channel, block, &region, static_cast<uint32_t>(y1));
          h->denseAFCentre[0] = x + w / 4;
          h->denseAFCentre[1] = y + hh / 4;
          h->denseAFCentre[2] = x + w / 4 + w / 2;
          h->denseAFCentre[3] = y + hh / 4 + hh / 2;
        }
        h->denseAFFaceValid = h->denseAFOtherValid = 0;
        h->denseAFValid = 1;
        h->afGridExtent[0] = x0;
        h->afGridExtent[1] = y0;
        h->afGridExtent[2] = x1;
        h->afGridExtent[3] = y1;
        h->afGridValid = 1;
      }
    }
  }
  if (cfg.faceAFWindowIndex == i) {
    sBTRect programmed = {};
    driver->AFWindowGet(i, &programmed);
    cfg.faceAFWindowHw = StatBackMap(cfg, programmed);
    if (faceUnchanged) {
      cfg.faceAFWindow = cfg.faceAFWindowHw;
    }
  }
  if (cfg.floatingAFWindowIndex == i) {
    sBTRect programmed = {};
    driver->AFWindowGet(i, &programmed);
    cfg.floatingAFWindowHw = cfg.floatingAFWindow = StatBackMap(cfg, programmed);
  }
}

int CAlgoControl::StatEnable(uint64_t channel, uint8_t block, bool enable) {
  sStatBool arguments = {static_cast<uint8_t>(enable ? 1 : 0)};
  return StatCmd(kAlgoCmdStatEnable, channel, block, &arguments);
}

}  // namespace irisk

namespace irisk {

namespace {

/// Component 1-11 and 15 region programming, shared by the region set, the tile set-up and the AF
/// tile set-up.
int ComponentRegion(CAlgoControl& f, const sStat& s, uint32_t component, const sBTRect& r) {
  sAlgoControlStatCfg& cfg = *s.cfg;
  if (component < 1 || component > 15 || component == kFEStatLinearisation ||
      component == kFEStatHistogram0B) {
    return 0;
  }
  const uint32_t xs = StatStartMap(r.x, cfg.crop.x, cfg.hShift);
  const uint32_t ys = StatStartMap(r.y, cfg.crop.y, cfg.vShift);
  const uint32_t xe = StatEndMap(r.x, r.width, cfg.crop.x, cfg.crop.width, cfg.hShift);
  const uint32_t ye = StatEndMap(r.y, r.height, cfg.crop.y, cfg.crop.height, cfg.vShift);
  const uint16_t x0 = U16(xs), y0 = U16(ys), x1 = U16(xe), y1 = U16(ye);
  const uint32_t packed = StatPackedSize(r.width, r.height, cfg.hShift, cfg.vShift);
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
  if ((component == kFEStatBlackLevel && blc == nullptr) ||
      (component == kFEStatInverseBlackLevel && (iblc == nullptr || afIblc == nullptr)) ||
      (component == kFEStatLensShading && lsc == nullptr)) {
    return -1;
  }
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
      drv->SDECRegionSet(U16(static_cast<uint32_t>(r.x)), U16(static_cast<uint32_t>(r.y)),
                         U16(static_cast<uint32_t>(r.x) + r.width),
                         U16(static_cast<uint32_t>(r.y) + r.height));
      break;
    case kFEStatAfTiles:
      if (s.ch < 2) {
        DenseAFOver(f, s, xs, ys, xe - xs, ye - ys, &CAlgoControlCmds::DenseAFTile);
      } else {
        DenseAFClear(s);
      }
      break;
    default:
      break;
  }
  return 0;
}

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
  s.h->scaleX = s.h->scaleY = 0x10000;
  s.h->hShift = cfg.hShift;
  s.h->vShift = cfg.vShift;
  s.h->cropScaleWidth = U16(rect.width >> cfg.hShift);
  s.h->cropScaleHeight = U16(rect.height >> cfg.vShift);
  cfg.cropScaleUpdated = 1;
}

sBTRect Widened(const sCFEStatZoomRect& r) {
  // x and y are signed 16-bit values.
  return {static_cast<uint32_t>(int32_t{static_cast<int16_t>(r.x)}),
          static_cast<uint32_t>(int32_t{static_cast<int16_t>(r.y)}), r.width, r.height};
}

/// The zoom update's thumbnail axis: start, end and factor.
void ThumbnailAxis(uint32_t start, uint32_t end, uint32_t cells, uint32_t minimum, uint32_t limit,
                   uint32_t* from, uint32_t* to, uint32_t* factor) {
  int32_t f = cells == 0 ? 0
                         : (static_cast<int32_t>(end) - static_cast<int32_t>(start)) /
                               static_cast<int32_t>(cells);
  f &= ~1;
  const uint32_t fx = std::max<int32_t>(f, static_cast<int32_t>(minimum));
  const uint32_t e = start + fx * cells;
  if (e <= limit) {
    *from = start;
    *to = e;
  } else {
    const uint32_t excess = (e - limit) & 0xFFFF;
    *from = excess > start ? 0 : start - excess;
    *to = limit;
  }
  *factor = fx;
}

int ZoomUpdate(CAlgoControl& f, const sStat& s, const sStatZoom& z) {
  sAlgoControlStatCfg& cfg = *s.cfg;
  CropScale(s, z.first, z.second, Widened(z.crop));
  // Tile grid.
  cfg.tileIntervalH = z.tileIntervalH;
  cfg.tileIntervalV = z.tileIntervalV;
  const uint32_t hI = (uint32_t{z.tileIntervalH} >> cfg.hShift) & ~3u;
  const uint32_t vI = (uint32_t{z.tileIntervalV} >> cfg.vShift) & ~3u;
  s.drv->TileIntervalSet(U16(vI), U16(hI));
  const uint32_t nX = z.tileIntervalH == 0 ? 0 : z.tiles.width / z.tileIntervalH;
  const uint32_t nY = z.tileIntervalV == 0 ? 0 : z.tiles.height / z.tileIntervalV;
  const sBTRect tiles = Widened(z.tiles);
  cfg.componentRegions[kFEStatTiles] = tiles;
  const uint32_t tx = StatStartMap(tiles.x, cfg.crop.x, cfg.hShift) & ~3u;
  const uint32_t ty = StatStartMap(tiles.y, cfg.crop.y, cfg.vShift) & ~3u;
  s.drv->TileRegisonSet(U16(tx), U16(ty), U16((tx + hI * nX) & ~3u), U16((ty + vI * nY) & ~3u));
  f.StatHdrTileOffsetUpdate(s.ch, s.block);
  // AF tile area: configured over an empty area as well.
  cfg.componentRegions[kFEStatAfTiles] = Widened(z.afTiles);
  if (s.ch < 2) {
    uint32_t x = 0, y = 0, w = 0, h = 0;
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
  const uint32_t shift = 16u - c.bits;
  const uint32_t white = (c.white << shift) | (c.white >> (c.bits - shift));
  const uint32_t span = white - (c.blackA << shift) + 1;
  const uint32_t reciprocal =
      span == 0 ? 0 : static_cast<uint32_t>((uint64_t{1} << 32) / span);  // truncated to 32 bits
  const auto colour = static_cast<eColorChannel>(c.colour);
  s.cfg->blcOffsetA[c.colour] = c.blackA << shift;
  s.cfg->blcOffsetB[c.colour] = c.blackB << shift;
  s.cfg->blcGain[c.colour] = c.gain;
  blc->GainSet(colour, static_cast<uint16_t>((reciprocal * uint32_t{c.gain}) >> 16));
  blc->OffsetsSet(colour, (0u - (c.blackA << shift)) & 0x1FFFF,
                  (0u - (c.blackB << shift)) & 0x1FFFF);
  blc->ClipsSet(colour, c.clipLow, c.clipHigh);
  return 0;
}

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
  const uint32_t ix = uint32_t{c.intervalX} >> cfg.hShift;
  const uint32_t iy = uint32_t{c.intervalY} >> cfg.vShift;
  // The grid steps are reciprocals of the decimated intervals plus one, truncated to 32 bits, so
  // an interval of 0 programs 0.
  const auto step = [](uint32_t interval) {
    return static_cast<uint32_t>((uint64_t{1} << 32) / (uint64_t{interval} + 1));
  };
  lsc->GridIntervalSet(step(ix), step(iy));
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

/// Opens the command's block and runs `body` on it; -1 when the block cannot be used.
template <typename Arguments, bool kDriver, typename Body>
int Run(sAlgoControlChDescr& d, void* block, Body body) {
  auto& c = Stat<Arguments>(block);
  sStat s;
  if (!Open(d, c.head, kDriver, &s)) {
    return -1;
  }
  return body(s, c.args);
}

}  // namespace

#define STAT_ROW(id, name, Arguments, driver, ...)                               \
  {                                                                              \
    id, name,                                                                    \
        [](CAlgoControl& f, sAlgoControlChDescr& d, void* block) {               \
          (void)f;                                                               \
          return Run<Arguments, driver>(d, block, [&](const sStat& s, auto& a) { \
            (void)a;                                                             \
            __VA_ARGS__;                                                         \
          });                                                                    \
        },                                                                       \
        StatSize<Arguments>(), kTargetNone, true                                 \
  }

const sAlgoCmdRow CAlgoControlCmds::kStats[] = {
    {kAlgoCmdAEWindowSet, "CmdAEWindowSet", &AEWindowSet, StatSize<sStatWindowRect>(), kTargetNone,
     true},
    {kAlgoCmdAEWindowGet, "CmdAEWindowGet",
     [](CAlgoControl&, sAlgoControlChDescr& d, void* block) { return WindowGet(d, block, false); },
     StatSize<sStatWindowRect>(), kTargetNone, true},
    {kAlgoCmdAEWindowEnable, "CmdAEWindowEnable",
     [](CAlgoControl&, sAlgoControlChDescr& d, void* block) { return WindowEnable(d, block, 0); },
     StatSize<sStatWindowEnable>(), kTargetNone, true},
    {kAlgoCmdAEPixelThresholdSet, "CmdAEPixelThresholdSet", &Inert, 0, kTargetNone, false},
    STAT_ROW(kAlgoCmdAFWindowSet, "CmdAFWindowSet", sStatWindowRect, true,
             {
               if (!Below(a.window, kAfWindows))
                 return -1;
               f.UpdateAFWindow(s.ch, a.rect, a.window, s.block);
               return 0;
             }),
    {kAlgoCmdAFWindowGet, "CmdAFWindowGet",
     [](CAlgoControl&, sAlgoControlChDescr& d, void* block) { return WindowGet(d, block, true); },
     StatSize<sStatWindowRect>(), kTargetNone, true},
    {kAlgoCmdAFWindowEnable, "CmdAFWindowEnable",
     [](CAlgoControl&, sAlgoControlChDescr& d, void* block) { return WindowEnable(d, block, 2); },
     StatSize<sStatWindowEnable>(), kTargetNone, true},
    STAT_ROW(kAlgoCmdAFWindowsSet, "CmdAFWindowsSet", sStatWindowsPtr, true,
             {
               if (a.windows == nullptr)
                 return -1;
               const sCFEStatAFWindowsSet& w = *a.windows;
               s.cfg->afWindowsSetWord = w.mode;
               for (uint16_t i = 0; i < kAfWindows; ++i) {
                 f.UpdateAFWindow(s.ch, w.rect[i], i, s.block);
                 if (w.enable[i] == 0)
                   s.h->afWindowSize[i] = 0;
                 s.drv->AFCongfig(i, w.enable[i] != 0);
                 s.h->afWindowEnable[i] = w.enable[i];
               }
               return 0;
             }),
    {kAlgoCmdAFPixelThresholdSet, "CmdAFPixelThresholdSet", &Inert, 0, kTargetNone, false},
    {kAlgoCmdAWBWindowSet, "CmdAWBWindowSet", &AWBWindowSet, StatSize<sStatWindowRect>(),
     kTargetNone, true},
    {kAlgoCmdAWBWindowGet, "CmdAWBWindowGet",
     [](CAlgoControl&, sAlgoControlChDescr& d, void* block) { return WindowGet(d, block, false); },
     StatSize<sStatWindowRect>(), kTargetNone, true},
    {kAlgoCmdAWBWindowEnable, "CmdAWBWindowEnable",
     [](CAlgoControl&, sAlgoControlChDescr& d, void* block) { return WindowEnable(d, block, 1); },
     StatSize<sStatWindowEnable>(), kTargetNone, true},
    STAT_ROW(kAlgoCmdStatDPRConfig, "CmdStatDPRConfig", sStatDPR, true,
             {
               s.drv->DPRThresholdSet(static_cast<eFEStatsChannel>(a.channel), a.first, a.second);
               return 0;
             }),
    STAT_ROW(kAlgoCmdStatComponentEnable, "CmdStatComponentEnable", sStatComponentEnable, true,
             { return ComponentEnable(s, a.component, a.enable); }),
    STAT_ROW(kAlgoCmdStatComponentRegionSet, "CmdStatComponentRegionSet", sStatComponentRect, false,
             { return ComponentRegion(f, s, a.component, a.rect); }),
    STAT_ROW(kAlgoCmdStatComponentRegionGet, "CmdStatComponentRegionGet", sStatComponentRect, true,
             {
               sBTRect r = a.rect;
               s.drv->RegionGet(static_cast<eCFEStatComponent>(a.component), &r);
               if (a.component == kFEStatDecimation) {
                 a.rect = {r.x + s.cfg->crop.x, r.y + s.cfg->crop.y, r.width, r.height};
               } else {
                 a.rect = StatBackMap(*s.cfg, r);
               }
               return 0;
             }),
    STAT_ROW(kAlgoCmdAWBAEPixelFilterSel, "CmdAWBAEPixelFilterSel", sStatFilterSel, true,
             {
               if (a.window >= kAeAwbWindows)
                 return -1;
               s.drv->AWBAEPixelFilterSel(static_cast<uint16_t>(a.window), a.select.select[0],
                                          a.select.select[1], a.select.select[2],
                                          a.select.select[3]);
               return 0;
             }),
    STAT_ROW(kAlgoCmdStatTilePixelFilterSel, "CmdStatTilePixelFilterSel", sStatFilterSel, true,
             {
               s.drv->TilePixelFilterSel(a.select.select[0], a.select.select[1], a.select.select[2],
                                         a.select.select[3]);
               return 0;
             }),
    STAT_ROW(kAlgoCmdStatTileIntervalSet, "CmdStatTileIntervalSet", sStatHalves, true,
             { return TileInterval(s, a.first, a.second), 0; }),
    STAT_ROW(kAlgoCmdStatConfigGet, "CmdStatConfigGet", sCFEStatConfig, true,
             {
               f.StatHdrBufferFill(s.ch, s.block);
               a.bufferBytes = s.cfg->statsBufferSize;
               a.alignment = 64;
               return 0;
             }),
    STAT_ROW(kAlgoCmdStatLSCConfig, "CmdStatLSCConfig", sCLSCConfig, true,
             { return LSCConfig(s, a); }),
    STAT_ROW(kAlgoCmdPixelFilterConfig, "CmdStatPixelFilterConfig", sCFEStatPixelFilterConfig, true,
             {
               const auto filter = static_cast<uint16_t>(a.filter);
               s.drv->PixelFilterConfig(filter, static_cast<eFEStatsColor>(a.colour),
                                        static_cast<eFEStatsPFCondSel>(a.condition), a.flag != 0);
               s.drv->PixelFilterLumaMinMaxConfig(filter, a.lumaMinimum, a.lumaMaximum);
               s.drv->PixelFilterWinConfig(filter, a.window[0], a.window[1], a.window[2],
                                           a.window[3], a.limit[0], a.limit[1], a.limit[2],
                                           a.limit[3]);
               return 0;
             }),
    STAT_ROW(kAlgoCmdStatBLCConfig, "CmdStatBLCConfig", sStatBLC, true,
             { return BLCConfig(s, a); }),
    STAT_ROW(kAlgoCmdStatIBLCConfig, "CmdStatIBLCConfig", sStatIBLC, true,
             { return GOCConfig(s.drv->IBLCDrvGet(), a); }),
    STAT_ROW(kAlgoCmdStatAFIBLCConfig, "CmdStatAFIBLCConfig", sStatIBLC, true,
             { return GOCConfig(s.drv->AFIBLCDrvGet(), a); }),
    STAT_ROW(kAlgoCmdStatCSCConfigSet, "CmdStatCSCConfigSet", sFEStatCSCConfig, true,
             {
               s.drv->CSCSet(&a);
               s.drv->CCMCoefficientsGet(s.cfg->cscCoefficients);
               return 0;
             }),
    STAT_ROW(kAlgoCmdStatCSCConfigGet, "CmdStatCSCConfigGet", sFEStatCSCConfig, true,
             { return s.drv->CSCGet(&a), 0; }),
    STAT_ROW(kAlgoCmdStatCSC2ConfigSet, "CmdStatCSC2ConfigSet", sFEStatCSC2Config, true,
             {
               s.drv->CSC2Set(&a);
               s.drv->csc2CoefficientsGet(s.cfg->csc2Coefficients);
               return 0;
             }),
    STAT_ROW(kAlgoCmdStatCSC2ConfigGet, "CmdStatCSC2ConfigGet", sFEStatCSC2Config, true,
             { return s.drv->CSC2Get(&a), 0; }),
    STAT_ROW(kAlgoCmdStatColorHistConfigSet, "CmdStatColorHistConfigSet", sFEStatColorHistConfig,
             true, { return s.drv->SetColorHistConfig(&a), 0; }),
    STAT_ROW(kAlgoCmdStatColorHistConfigGet, "CmdStatColorHistConfigGet", sFEStatColorHistConfig,
             true, { return s.drv->GetColorHistConfig(&a), 0; }),
    STAT_ROW(kAlgoCmdStatCSCGammaSet, "CmdStatCSCGammaSet", sStatGamma, true,
             {
               if (a.table == nullptr)
                 return -1;
               s.drv->SetCSCGamma(a.table, a.count);
               return 0;
             }),
    STAT_ROW(kAlgoCmdStatHist0ConfigSet, "CmdStatHist0ConfigSet", sCFEStatHist0Config, true,
             {
               for (uint16_t k = 0; k < 3; ++k)
                 s.drv->HistogramScaleOffsetSet(k, a.scale[k], a.offset[k]);
               s.drv->HistogramConfig(static_cast<eFEStatsColor>(a.colour));
               return 0;
             }),
    STAT_ROW(kAlgoCmdStatHist0ConfigGet, "CmdStatHist0ConfigGet", sStatPointer<sCFEStatHist0Config>,
             true,
             {
               if (a.record == nullptr)
                 return -1;
               for (uint16_t k = 0; k < 3; ++k) {
                 s.drv->HistogramScaleOffsetGet(k, &a.record->scale[k], &a.record->offset[k]);
               }
               eFEStatsColor colour{};
               s.drv->HistogramConfigGet(&colour);
               a.record->colour = colour;
               return 0;
             }),
    STAT_ROW(kAlgoCmdStatHist1ConfigSet, "CmdStatHist1ConfigSet", sCFEStatHist1Config, true,
             {
               for (uint16_t k = 0; k < 4; ++k)
                 s.drv->Histogram1ScaleOffsetSet(k, a.scale[k], a.offset[k]);
               return 0;
             }),
    STAT_ROW(kAlgoCmdStatHist1ConfigGet, "CmdStatHist1ConfigGet", sStatPointer<sCFEStatHist1Config>,
             true,
             {
               if (a.record == nullptr)
                 return -1;
               for (uint16_t k = 0; k < 4; ++k) {
                 s.drv->Histogram1ScaleOffsetGet(k, &a.record->scale[k], &a.record->offset[k]);
               }
               return 0;
             }),
    STAT_ROW(kAlgoCmdStatPixelOutputConfig, "CmdStatRawOutputConfig", sStatPixelOutput, false,
             {
               s.cfg->pixelOutputSrc = static_cast<uint32_t>(a.source);
               s.cfg->pixelOutputDest = a.dest;
               return 0;
             }),
    STAT_ROW(kAlgoCmdStatInputSizeConfig, "CmdStatInputSizeConfig", sStatTwoWords, false,
             {
               s.cfg->inputWidth = a.first;
               s.cfg->inputHeight = a.second;
               s.cfg->crop = {0, 0, a.first, a.second};
               return 0;
             }),
    STAT_ROW(kAlgoCmdStatColorHistCapture, "CmdStatColorHistCapture", sStatPointer<uint32_t>, false,
             {
               if (a.record == nullptr)
                 return -1;
               s.cfg->colorHistCaptureRequest = 1;
               s.cfg->colorHistCaptureDest = a.record;
               return 0;
             }),
    STAT_ROW(kAlgoCmdAF4FDWindowSet, "CmdAF4FDWindowSet", sStatHalves, false,
             {
               // The face window indexes the header's sixteen AF windows.
               if (a.first != 0xFFFF && a.first >= kAfWindows)
                 return -1;
               if (a.first != 0xFFFF && s.drv == nullptr)
                 return -1;
               s.cfg->faceWindowScale = a.second;
               s.cfg->faceAFWindowIndex = a.first;
               if (a.first != 0xFFFF && std::memcmp(&s.cfg->faceAFWindow, &s.cfg->faceAFWindowHw,
                                                    sizeof(sBTRect)) == 0) {
                 sBTRect r = {};
                 s.drv->AFWindowGet(a.first, &r);
                 s.cfg->faceAFWindowHw = s.cfg->faceAFWindow = StatBackMap(*s.cfg, r);
               }
               return 0;
             }),
    STAT_ROW(kAlgoCmdStatCropScaleWindowSet, "CmdStatCropScaleWindowSet", sStatCropScale, false,
             { return CropScale(s, a.first, a.second, a.rect), 0; }),
    STAT_ROW(kAlgoCmdAF2DFilterCoefSet, "CmdAF2DFilterCoefSet", sStatAF2D, true,
             { return s.drv->SetAF2DFilterCoef(a.coefficients), 0; }),
    STAT_ROW(kAlgoCmdAF2DFilterCoefGet, "CmdAF2DFilterCoefGet", sStatAF2D, true,
             {
               // The driver may not write them: the reply holds zeros then, not the sender's bytes.
               std::memset(a.coefficients, 0, sizeof(a.coefficients));
               s.drv->GetAF2DFilterCoef(a.coefficients);
               return 0;
             }),
    STAT_ROW(
        kAlgoCmdStatThumbnailConfigSet, "CmdStatThumbnailConfigSet", sCFEStatThumbnailConfig, true,
        {
          if (a.thumbnail >= kFEStatsThumbnails)
            return -1;
          // Compared as switches, so that 2 after 1 does not count the thumbnail twice.
          const uint16_t on = a.enable != 0 ? 1 : 0;
          if ((s.h->thumbnailEnable[a.thumbnail] != 0) != (on != 0)) {
            s.h->thumbnailCount += on != 0 ? 1 : -1;
          }
          s.h->thumbnailEnable[a.thumbnail] = on;
          s.drv->ThumbnailEnable(a.thumbnail, on != 0);
          s.drv->ThumbnailConfig(a.thumbnail, static_cast<eFEStatsThumbnailGenSel>(a.generator),
                                 static_cast<eFEStatsThumbnailInputSel>(a.input));
          return 0;
        }),
    STAT_ROW(kAlgoCmdStatThumbnailDownsampleSet, "CmdStatThumbnailDownsampleSet", sStatHalves, true,
             {
               s.cfg->thumbnailDownsampleX = a.first;
               s.cfg->thumbnailDownsampleY = a.second;
               s.h->thumbnailDsX = static_cast<uint16_t>(a.first >> s.cfg->hShift);
               s.h->thumbnailDsY = static_cast<uint16_t>(a.second >> s.cfg->vShift);
               s.drv->ThumbnailDownsampleFactorSet(s.h->thumbnailDsX, s.h->thumbnailDsY);
               return 0;
             }),
    STAT_ROW(kAlgoCmdStatLocalhistConfigSet, "CmdStatLocalhistConfigSet", sCFEStatLocalhistConfig,
             true,
             {
               s.cfg->localHistBlockWidth = a.blockWidth;
               s.cfg->localHistBlockHeight = a.blockHeight;
               s.h->localHistBlockW = static_cast<uint16_t>(a.blockWidth >> s.cfg->hShift);
               s.h->localHistBlockH = static_cast<uint16_t>(a.blockHeight >> s.cfg->vShift);
               s.drv->LocalHistogramConfig(static_cast<eFEStatsLocalHistInputSel>(a.input));
               s.drv->LocalHistogramBlockSizeSet(s.h->localHistBlockW, s.h->localHistBlockH);
               return 0;
             }),
    STAT_ROW(kAlgoCmdAFHorzFiltCoefSet, "CmdAFHorzFiltCoefSet", sStatHorzCoef, true,
             {
               s.drv->AFHorzFiltCoefSet(a.coefficients);
               s.drv->AFHorzFiltCoefGet(s.cfg->afHorzFiltCoefficients);
               return 0;
             }),
    STAT_ROW(kAlgoCmdAFHorzFiltEnableSet, "CmdAFHorzFiltEnableSet", sStatBools, true,
             {
               s.drv->AFHorzFiltEnableSet(a.value[0] != 0, a.value[1] != 0, a.value[2] != 0,
                                          a.value[3] != 0);
               return 0;
             }),
    STAT_ROW(kAlgoCmdAFHorzFiltSumModeSet, "CmdAFHorzFiltSumModeSet", sStatSumMode, true,
             {
               s.drv->AFHorzFiltSumModeSet(a.value, a.modes[0] != 0, a.modes[1] != 0,
                                           a.modes[2] != 0, a.modes[3] != 0);
               return 0;
             }),
    STAT_ROW(kAlgoCmdAFHorzFiltThdSet, "CmdAFHorzFiltThdSet", sStatFourHalves, true,
             {
               s.drv->AFHorzFiltThdSet(a.value[0], a.value[1], a.value[2], a.value[3]);
               return 0;
             }),
    STAT_ROW(
        kAlgoCmdAFWindow4BracketCaptureSet, "CmdAFWindow4BracketCaptureSet", sStatWindowRect, false,
        {
          if (!Below(a.window, kAfWindows))
            return -1;
          s.cfg->bracketAFWindows[a.window] = a.rect;
          return 0;
        }),
    STAT_ROW(kAlgoCmdFPNSConfigSet, "CmdFPNSConfigSet", sCFEStatFPNSConfig, true,
             {
               s.cfg->fpnsConfig = a;
               sCFEStatFPNSConfig shifted = a;
               for (uint32_t& x : shifted.x)
                 x >>= s.cfg->hShift;
               for (uint32_t& y : shifted.y)
                 y >>= s.cfg->vShift;
               s.drv->FPNSConfigSet(&shifted);
               return 0;
             }),
    STAT_ROW(kAlgoCmdFPNSSizeSet, "CmdFPNSSizeSet", sStatFPNSSize, true,
             {
               ComponentRegion(f, s, kFEStatFixedPatternNoise, a.rect);
               s.drv->FPNSSizeSet(&a.size);
               return 0;
             }),
    STAT_ROW(kAlgoCmdStatLocalHistMetaDataEnable, "CmdStatLocalHistMetaDataEnable", sStatBool,
             false, { return s.cfg->localHistMetaDataEnable = Flag(a.value), 0; }),
    STAT_ROW(kAlgoCmdStatSlinMemSet, "CmdStatSlinMemSet", sStatSlin, true,
             {
               if (a.table == nullptr)
                 return -1;
               s.drv->SLinMemAccess(static_cast<eFEStatsChannel>(4), const_cast<uint32_t*>(a.table),
                                    a.second, a.first, true);
               return 0;
             }),
    STAT_ROW(kAlgoCmdAFFloatingWindowSet, "CmdAFFloatingWindowSet", sStatMask, false,
             {
               if (a.mask == 0) {
                 s.cfg->floatingAFWindowIndex = 0xFFFF;
                 return 0;
               }
               if (s.drv == nullptr)
                 return -1;
               const auto index = static_cast<uint16_t>(__builtin_ctz(a.mask));
               s.cfg->floatingAFWindowIndex = index;
               sBTRect r = {};
               s.drv->AFWindowGet(index, &r);
               s.cfg->floatingAFWindowHw = StatBackMap(*s.cfg, r);
               return 0;
             }),
    STAT_ROW(kAlgoCmdOutputStatsConfig, "CmdStatsOutputConfig", sCFEStatsOutConfig, false,
             {
               std::memcpy(s.cfg->statsOutConfig, a.flag, sizeof(s.cfg->statsOutConfig));
               return 0;
             }),
    STAT_ROW(kAlgoCmdStatDecimationConfig, "CmdStatDecimationConfig", sStatBytes, false,
             {
               // Statistics coordinates are 16 bits: a larger shift is no decimation.
               if (a.value[0] >= 16 || a.value[1] >= 16)
                 return -1;
               s.cfg->decimationConfig[0] = a.value[0];
               s.cfg->decimationConfig[1] = a.value[1];
               s.cfg->decimationUpdated = 1;
               return 0;
             }),
    STAT_ROW(kAlgoCmdAF4FDEnableSet, "CmdAF4FDEnableSet", sStatBool, false,
             {
               const uint8_t e = Flag(a.value);
               if (e != s.cfg->faceAFEnable)
                 s.cfg->faceAFEnableChanged = 1;
               s.cfg->faceAFEnable = e;
               return 0;
             }),
    STAT_ROW(kAlgoCmdStatDecimationClipPreserveSet, "CmdStatDecimationClipPreserveSet", sStatBool,
             true, { return s.drv->DecimationClipPreserveSet(a.value != 0), 0; }),
    STAT_ROW(kAlgoCmdAFBayerYSumModeSet, "CmdAFBayerYSumModeSet", sStatMaskModes, true,
             {
               for (uint16_t i = 0; i < kAfWindows; ++i) {
                 if ((a.mask >> i & 1) != 0)
                   s.drv->AFBayerYSumModeSet(i, a.first, a.second);
               }
               return 0;
             }),
    STAT_ROW(kAlgoCmdAFSumEnableSet, "CmdAFSumEnableSet", sStatBool, true,
             { return s.drv->AFSumEnableSet(a.value != 0), 0; }),
    STAT_ROW(kAlgoCmdAFSum2EnableSet, "CmdAFSum2EnableSet", sStatBool, true,
             { return s.drv->AFSum2EnableSet(a.value != 0), 0; }),
    STAT_ROW(kAlgoCmdAFCountValidPixEnableSet, "CmdAFCountValidPixEnableSet", sStatBool, true,
             { return s.drv->AFCountValidPixEnableSet(a.value != 0), 0; }),
    STAT_ROW(kAlgoCmdAFCamYSumModeSet, "CmdAFCamYSumModeSet", sStatMaskModes, true,
             {
               for (uint16_t i = 0; i < kAfWindows; ++i) {
                 if ((a.mask >> i & 1) != 0)
                   s.drv->AFCamYSumModeSet(i, a.first, a.second);
               }
               return 0;
             }),
    STAT_ROW(kAlgoCmdAFCamYOutputFunctionSet, "CmdAFCamYOutputFunctionSet", sStatBytes, true,
             {
               s.drv->AFCamYOutputFunctionSet(a.value[0], a.value[1], a.value[2], a.value[3]);
               return 0;
             }),
    STAT_ROW(kAlgoCmdAFBayerYOutputFunctionSet, "CmdAFBayerYOutputFunctionSet", sStatBytes, true,
             {
               s.drv->AFBayerYOutputFunctionSet(a.value[0], a.value[1], a.value[2], a.value[3],
                                                a.value[4], a.value[5]);
               return 0;
             }),
    STAT_ROW(kAlgoCmdAFWindow4BracketCaptureConfigured, "CmdAFWindow4BracketCaptureConfigured",
             sStatBool, false, { return s.cfg->bracketWindowsConfigured = 1, 0; }),
    STAT_ROW(kAlgoCmdStatPDPInfoSet, "CmdStatPdpInfoSet", PDAF::Sensor, false,
             { return s.cfg->pdpSensorInfo = a, 0; }),
    STAT_ROW(kAlgoCmdStatEnable, "CmdStatEnable", sStatBool, false,
             { return s.cfg->statEnable = Flag(a.value), 0; }),
    STAT_ROW(kAlgoCmdStatZoomUpdate, "CmdStatZoomUpdate", sStatZoom, true,
             { return ZoomUpdate(f, s, a); }),
    STAT_ROW(kAlgoCmdRawAvgModeEnable, "CmdRawAvgModeEnable", sStatBool, false,
             { return s.cfg->rawAvgMode = Flag(a.value), 0; }),
    STAT_ROW(kAlgoCmdStatTileSetup, "CmdStatTileSetup", sStatTileSetup, true,
             {
               TileInterval(s, a.intervalH, a.intervalV);
               return ComponentRegion(f, s, kFEStatTiles, a.rect);
             }),
    STAT_ROW(kAlgoCmdStatAFTileSetup, "CmdStatAFTileSetup", sStatRect, false,
             { return ComponentRegion(f, s, kFEStatAfTiles, a.rect); }),
    STAT_ROW(kAlgoCmdAF4FDSourceSet, "CmdAF4FDSourceSet", sStatSource, false,
             {
               if (a.channel >= kAlgoControlMaxChannels)
                 return -1;
               s.cfg->faceAFSourceEnable = Flag(a.enable);
               s.cfg->faceAFSourceChannel = a.channel;
               return 0;
             }),
    STAT_ROW(kAlgoCmdAF4FDSourceGet, "CmdAF4FDSourceGet", sStatSource, false,
             { return a.channel = s.cfg->faceAFSourceChannel, 0; }),
};
const uint32_t CAlgoControlCmds::kStatsCount = sizeof(kStats) / sizeof(kStats[0]);

#undef STAT_ROW

}  // namespace irisk
