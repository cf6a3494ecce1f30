// The statistics commands' window handlers: the AE, AWB and AF windows and their enables, the
// dense AF tiles that follow the AF window, and the block's enable.
#include <algorithm>
#include <cstring>

#include "irisk/algo/stat_cmd_support.h"

namespace irisk {

namespace stat_cmd {

bool Open(sAlgoControlChDescr& d, const sStatCmdHead& head, bool driver, sStat* s) {
  if (head.block >= kStatBlocks || d.statHeader[head.block] == nullptr) {
    return false;
  }
  *s = {&d.statCfg[head.block], reinterpret_cast<_FE_3A_Stats_Wexa*>(d.statHeader[head.block]),
        d.feStatDrv[head.block], d.channel, head.block};
  return !driver || s->drv != nullptr;
}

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
namespace {

sBTRect CropAdjusted(CAlgoControl& f, const sStat& s, const sBTRect& r) {
  sBTRect out = r;
  if (StatCropInForce(*s.cfg)) {
    f.AdjustWindowForPreISPCrop(s.ch, s.block, &r, &out);
  }
  return out;
}

}  // namespace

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

}  // namespace stat_cmd

using namespace stat_cmd;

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
