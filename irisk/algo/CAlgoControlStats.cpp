// The statistics buffer's layout behind each block's header, and the placement of the AF and AWB
// windows in the block's statistics coordinates: the crop that the block measures, decimated by
// 2^hShift x 2^vShift. Rectangles kept in the block's configuration are full-frame; the driver and
// the header get statistics pixels.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#include "base/arithmetic.h"
#include "irisk/abi/fe_stats.h"
#include "irisk/algo/CAlgoControl.h"
#include "irisk/drivers/board/CSystemConfigurator.h"
#include "irisk/engine/blocks/stats/CISPFEStatsDrvWexa.h"
#include "irisk/records/frame_metadata.h"
#include "irisk/services/CProcWindowService.h"
#include "irisk/services/CROIService.h"
#include "vrm/log/CLogger.h"

namespace irisk {

static_assert(sizeof(_FE_3A_Stats_Wexa) == kStatHeaderBytes);

namespace {

uint32_t RoundUp64(uint32_t value) { return (value + 63) & ~63u; }
uint32_t Quotient(uint32_t a, uint32_t b) { return b == 0 ? 0 : a / b; }

}  // namespace

_FE_3A_Stats_Wexa* CAlgoControl::StatHeader(uint64_t channel, uint64_t block) {
  if (channel >= channelCount_ || block >= kStatBlocks) {
    return nullptr;
  }
  return reinterpret_cast<_FE_3A_Stats_Wexa*>(descriptors_[channel].statHeader[block]);
}

CISPFEStatsDrvWexa* CAlgoControl::StatDriver(uint64_t channel, uint64_t block) {
  if (channel >= channelCount_ || block >= kStatBlocks) {
    return nullptr;
  }
  return descriptors_[channel].feStatDrv[block];
}

bool StatCropInForce(const sAlgoControlStatCfg& cfg) {
  return cfg.crop.width != 0 && cfg.crop.height != 0 &&
         !(cfg.crop.width == cfg.inputWidth && cfg.crop.height == cfg.inputHeight);
}

uint32_t StatStartMap(int32_t x, int32_t origin, uint8_t shift) {
  return static_cast<uint32_t>(std::max(x - origin, 0)) >> shift;
}

uint32_t StatEndMap(int32_t x, uint32_t w, int32_t origin, uint32_t cropSize, uint8_t shift) {
  uint32_t e = static_cast<uint32_t>(x) + w - static_cast<uint32_t>(origin);
  if (static_cast<int32_t>(e) <= 8) {
    e = 8;
  }
  if (cropSize != 0) {
    e = std::min(e & 0xFFFF, cropSize);
  }
  return (e & 0xFFFF) >> shift;
}

uint32_t StatPackedSize(uint32_t w, uint32_t h, uint8_t hShift, uint8_t vShift) {
  return (h >> vShift) | ((w >> hShift) << 16);
}

sBTRect StatBackMap(const sAlgoControlStatCfg& cfg, const sBTRect& r) {
  return {(r.x << cfg.hShift) + cfg.crop.x, (r.y << cfg.vShift) + cfg.crop.y, r.width << cfg.hShift,
          r.height << cfg.vShift};
}

void CAlgoControl::StatHdrBufferFill(uint64_t channel, uint64_t block) {
  _FE_3A_Stats_Wexa* h = StatHeader(channel, block);
  if (h == nullptr) {
    return;
  }
  if (CISPFEStatsDrvWexa* driver = StatDriver(channel, block)) {
    driver->StatsHdrGet(h);
  }
  h->tileStatsOffset = kStatTileAreaOffset;
  h->tileStatsBytes = uint32_t{h->tileColumns} * h->tileRows * 64;
  h->mainStatsOffset = kStatTileAreaOffset + h->tileStatsBytes;
  UpdateMiscStatDMASize(channel, block);
  h->thumbnailOffset = (h->mainStatsOffset + h->mainStatsRoom + 4799) & ~63u;
  h->thumbnailBytes = 0;
  if (h->thumbnailCount > 0) {
    h->thumbnailBytes = static_cast<uint32_t>(h->thumbnailCount) *
                        Quotient(h->thumbnailSize >> 16, h->thumbnailDsX) *
                        Quotient(h->thumbnailSize & 0xFFFF, h->thumbnailDsY) * 2;
  }
  h->localHistBins = 64;
  h->localHistOffset = RoundUp64(h->thumbnailOffset + h->thumbnailBytes);
  h->localHistBytes = 0;
  if (h->localHistEnable != 0) {
    h->localHistBytes = Quotient(h->localHistSize >> 16, h->localHistBlockW) *
                        Quotient(h->localHistSize & 0xFFFF, h->localHistBlockH) * 128;
  }
  h->fpnsBytes = 0;
  h->localHistEnd = h->localHistOffset + h->localHistBytes;
  StatHdrTileOffsetUpdate(channel, block);
  h->statsTotalSize = RoundUp64(h->localHistEnd + h->fpnsBytes);
  descriptors_[channel].statCfg[block].statsBufferSize = h->statsTotalSize;
}

void CAlgoControl::UpdateMiscStatDMASize(uint64_t channel, uint64_t block) {
  _FE_3A_Stats_Wexa* h = StatHeader(channel, block);
  if (h == nullptr) {
    return;
  }
  uint32_t base = (h->lumaRowSumEnable != 0 ? h->lumaRowSumHeight : 0u) +
                  (h->lumaColSumEnable != 0 ? h->lumaColSumWidth : 0u);
  base += h->colorHistEnable != 0 ? 16384 : 0;
  base += h->histEnable != 0 ? 3072 : 0;
  base += h->hist0BEnable != 0 ? 3072 : 0;
  base += h->hist1Enable != 0 ? 4096 : 0;
  h->mainStatsRoom = base + 5120;
  uint32_t bytes = base;
  for (unsigned i = 0; i < kAeAwbWindows; ++i) {
    if (h->aeWindowEnable[i] != 0 || h->awbWindowEnable[i] != 0) {
      bytes += (h->aeAwbExtendedMask >> i & 1) != 0 ? 96 : 64;
    }
  }
  for (unsigned j = 0; j < kAfWindows; ++j) {
    if (h->afWindowEnable[j] != 0) {
      bytes += 128;
      bytes += (h->afPartAMask >> j & 1) != 0 ? 48 : 0;
      bytes += (h->afPartBMask >> j & 1) != 0 ? 48 : 0;
      bytes += (h->afCountMask >> j & 1) != 0 ? 24 : 0;
    }
  }
  h->mainStatsBytes = bytes;
}

void CAlgoControl::StatHdrTileOffsetUpdate(uint64_t channel, uint64_t block) {
  _FE_3A_Stats_Wexa* h = StatHeader(channel, block);
  CISPFEStatsDrvWexa* driver = StatDriver(channel, block);
  if (h == nullptr || driver == nullptr) {
    return;
  }
  sBTRect region = {};
  driver->RegionGet(kFEStatTiles, &region);
  h->tileOffsetX = static_cast<uint16_t>(region.x);
  h->tileOffsetY = static_cast<uint16_t>(region.y);
}

void CAlgoControl::MapColorRange(eCIspVOutputColorRangeModes mode,
                                 sCLRProcColorRangeSetting* setting) {
  static constexpr int16_t kBT709Limited[9] = {748,  2516, 254,   -412, -1387,
                                               1799, 1799, -1634, -165};
  static constexpr int16_t kBT601Limited[9] = {1052, 2065, 401,   -607, -1192,
                                               1799, 1799, -1506, -293};
  static constexpr int16_t kBT601Full[9] = {1225, 2404, 467, -691, -1357, 2048, 2048, -1715, -333};
  const bool limited = mode == kColorRangeBT709Limited || mode == kColorRangeBT601Limited;
  const int16_t* matrix = mode == kColorRangeBT709Limited   ? kBT709Limited
                          : mode == kColorRangeBT601Limited ? kBT601Limited
                                                            : kBT601Full;
  std::memcpy(setting->coefficients, matrix, sizeof(setting->coefficients));
  const uint32_t yOffset = limited ? 4096 : 0;
  for (unsigned i = 0; i < 3; ++i) {
    setting->inputOffset[i] = 0;
    setting->minimum[i] = 0;
    setting->maximum[i] = 65535;
  }
  setting->outputOffset[0] = yOffset;
  setting->outputOffset[1] = setting->outputOffset[2] = 32768;
}

void CAlgoControl::AdjustWindowForPreISPCrop(uint64_t channel, uint64_t block, const sBTRect* in,
                                             sBTRect* out) {
  if (channel >= channelCount_ || block >= kStatBlocks) {
    return;
  }
  const sAlgoControlStatCfg& cfg = descriptors_[channel].statCfg[block];
  const auto axis = [](int32_t x, uint32_t w, int32_t origin, uint32_t size, uint32_t* start,
                       uint32_t* length) {
    const int32_t s = std::min(std::max(x - origin, 0), static_cast<int32_t>(size) - 8);
    const int32_t e =
        std::min(std::max(x - origin + static_cast<int32_t>(w), 8), static_cast<int32_t>(size));
    *start = static_cast<uint32_t>(s);
    *length = static_cast<uint32_t>(e - s);
  };
  sBTRect r;
  axis(in->x, in->width, cfg.crop.x, cfg.crop.width, &r.x, &r.width);
  axis(in->y, in->height, cfg.crop.y, cfg.crop.height, &r.y, &r.height);
  *out = r;
}

uint32_t CAlgoControl::GetAdjustedPreISPCropInput(uint64_t channel, uint64_t block, uint32_t* x,
                                                  uint32_t* y, uint32_t* width, uint32_t* height) {
  if (channel >= channelCount_ || block >= kStatBlocks) {
    return 0xFFFFFFFF;
  }
  const sAlgoControlStatCfg& cfg = descriptors_[channel].statCfg[block];
  const sBTRect& a = cfg.componentRegions[kFEStatAfTiles];
  if (a.width == 0 || a.height == 0) {
    return 0xFFFFFFFF;
  }
  AFTileArea(cfg, x, y, width, height);
  return 0;
}

void CAlgoControl::AFTileArea(const sAlgoControlStatCfg& cfg, uint32_t* x, uint32_t* y,
                              uint32_t* width, uint32_t* height) {
  const sBTRect& a = cfg.componentRegions[kFEStatAfTiles];
  const auto axis = [](int32_t start, uint32_t size, int32_t origin, uint32_t crop, uint8_t shift,
                       uint32_t* position, uint32_t* length) {
    const uint32_t p = (static_cast<uint32_t>(std::max(start - origin, 0)) >> shift) & ~3u;
    int32_t e = std::max(start + static_cast<int32_t>(size) - origin, 8);
    if (crop != 0) {
      e = std::min(e, static_cast<int32_t>(crop));
    }
    *position = p;
    *length = ((static_cast<uint32_t>(e) >> shift) & ~3u) - p;
  };
  axis(a.x, a.width, cfg.crop.x, cfg.crop.width, cfg.hShift, x, width);
  axis(a.y, a.height, cfg.crop.y, cfg.crop.height, cfg.vShift, y, height);
}

/// The reference size and the rectangle in crop coordinates, for the AF and AWB placement.
static void PlacementInput(CAlgoControl& f, uint64_t channel, uint64_t block,
                           const sAlgoControlStatCfg& cfg, const sBTRect* rect, sBTRect* r,
                           uint32_t* w, uint32_t* h) {
  if (StatCropInForce(cfg)) {
    f.AdjustWindowForPreISPCrop(channel, block, rect, r);
    *w = cfg.crop.width;
    *h = cfg.crop.height;
  } else {
    *r = *rect;
    *w = cfg.inputWidth;
    *h = cfg.inputHeight;
  }
}

void CAlgoControl::PlaceAFWindow(uint64_t channel, uint64_t block, const sBTRect* rect,
                                 uint32_t* x0, uint32_t* y0, uint32_t* ws, uint32_t* hs) {
  const sAlgoControlStatCfg& cfg = descriptors_[channel].statCfg[block];
  sBTRect r;
  uint32_t W, H;
  PlacementInput(*this, channel, block, cfg, rect, &r, &W, &H);
  const uint8_t s = cfg.hShift, t = cfg.vShift;
  const uint32_t Ws = W >> s, Hs = H >> t;
  const uint32_t xr = (static_cast<uint32_t>(r.x) >> s) & ~3u;
  uint32_t x = xr < 16 ? 12 : xr;
  const uint32_t w = std::min(Ws - xr - 24, ((r.width >> s) + 3) & ~3u);
  if (W != 0 && H != 0) {
    const uint32_t xm = (Ws - w - 12) & ~3u;
    x = x >= xm ? xm : x;
  }
  const uint32_t yr = static_cast<uint32_t>(r.y) >> t;
  uint32_t y = yr < 4 ? 4 : yr & ~3u;
  const uint32_t hh = std::min(Hs - (yr & ~3u) - 8, ((r.height >> t) + 3) & ~3u);
  if (W != 0 && H != 0) {
    const uint32_t ym = (Hs - hh - 58) & ~3u;
    y = y >= ym ? ym : y;
  }
  *x0 = x;
  *y0 = y;
  *ws = w;
  *hs = hh;
}

void CAlgoControl::ConfigAFWindow(uint64_t channel, uint64_t block, uint16_t window,
                                  const sBTRect* rect) {
  _FE_3A_Stats_Wexa* h = StatHeader(channel, block);
  CISPFEStatsDrvWexa* driver = StatDriver(channel, block);
  if (h == nullptr || driver == nullptr || window >= kAfWindows) {
    return;
  }
  uint32_t x0, y0, ws, hs;
  PlaceAFWindow(channel, block, rect, &x0, &y0, &ws, &hs);
  driver->AFWindowCongfig(window, x0 & 0xFFFF, y0 & 0xFFFF, (x0 + ws) & 0xFFFF, (y0 + hs) & 0xFFFF);
  h->afWindowX[window] = static_cast<int32_t>(x0);
  h->afWindowY[window] = static_cast<int32_t>(y0);
  h->afWindowSize[window] = hs | ws << 16;
}

void CAlgoControl::ConfigAWBWindow(uint64_t channel, uint64_t block, uint16_t window,
                                   const sBTRect* rect) {
  _FE_3A_Stats_Wexa* h = StatHeader(channel, block);
  CISPFEStatsDrvWexa* driver = StatDriver(channel, block);
  if (h == nullptr || driver == nullptr || window >= kAeAwbWindows) {
    return;
  }
  const sAlgoControlStatCfg& cfg = descriptors_[channel].statCfg[block];
  sBTRect r;
  uint32_t W, H;
  PlacementInput(*this, channel, block, cfg, rect, &r, &W, &H);
  const uint8_t s = cfg.hShift, t = cfg.vShift;
  const uint32_t Ws = W >> s, Hs = H >> t;
  const uint32_t xr = (static_cast<uint32_t>(r.x) >> s) & ~3u;
  const uint32_t u = std::min(Ws - xr, ((r.width >> s) + 3) & ~3u);
  const uint32_t yr = (static_cast<uint32_t>(r.y) >> t) & ~3u;
  const uint32_t a = std::min(Hs - yr, ((r.height >> t) + 3) & ~3u);
  if (u == 0 || a == 0) {
    return;
  }
  uint32_t x0 = xr, y0 = yr;
  if (W != 0 && H != 0) {
    x0 = std::min(xr, (Ws - u) & ~3u);
    y0 = std::min(yr, (Hs - a) & ~3u);
  }
  driver->AWBAEWindowCongfig(window, x0 & 0xFFFF, y0 & 0xFFFF, (x0 + u) & 0xFFFF,
                             (y0 + a) & 0xFFFF);
  driver->AWBAECongfig(window, true);
  h->awbWindowSize[window] = a | u << 16;
}

void CAlgoControl::ConfigAF4Floating(uint64_t channel, uint64_t block, const sBTRect* rect) {
  _FE_3A_Stats_Wexa* h = StatHeader(channel, block);
  CISPFEStatsDrvWexa* driver = StatDriver(channel, block);
  if (h == nullptr || driver == nullptr) {
    return;
  }
  const sAlgoControlStatCfg& cfg = descriptors_[channel].statCfg[block];
  const uint16_t i = cfg.floatingAFWindowIndex;
  if (i >= kAfWindows) {
    h->floatAfWindowIndex = 0xFFFF;
    h->floatAfWindowSize = 0;
    return;
  }
  ConfigAFWindow(channel, block, i, rect);
  h->floatAfWindowIndex = i;
  h->floatAfWindowSize = StatPackedSize(rect->width, rect->height, cfg.hShift, cfg.vShift);
  const bool on = rect->width != 0 && rect->height != 0;
  driver->AFCongfig(i, on);
  h->afWindowEnable[i] = on ? 1 : 0;
}

void CAlgoControl::ConfigAFWindow4BracketCapture(uint64_t channel, uint64_t block,
                                                 const sMetaData* metadata) {
  _FE_3A_Stats_Wexa* h = StatHeader(channel, block);
  CISPFEStatsDrvWexa* driver = StatDriver(channel, block);
  if (h == nullptr || driver == nullptr || metadata == nullptr) {
    return;
  }
  const bool bracket = metadata->algo.bracketCapture != 0;
  const bool noSave = metadata->algo.bracketNoSave != 0;
  const bool last = metadata->algo.bracketEnd != 0;
  sAlgoControlStatCfg& cfg = descriptors_[channel].statCfg[block];
  if (bracket && !noSave) {
    for (uint16_t j = 0; j < kAfWindows; ++j) {
      sBTRect programmed = {};
      driver->AFWindowGet(j, &programmed);
      cfg.savedAFWindows[j] = {static_cast<uint8_t>(h->afWindowEnable[j] != 0 ? 1 : 0),
                               StatBackMap(cfg, programmed)};
    }
  }
  if (cfg.bracketRestorePending != 0) {
    std::memset(cfg.bracketAFWindows, 0, sizeof(cfg.bracketAFWindows));
    cfg.bracketRestorePending = 0;
    RestoreAFStatWindows(channel, block);
    cfg.bracketWindowsConfigured = 0;
  } else if (bracket) {
    for (uint16_t j = 0; j < kAfWindows; ++j) {
      const sBTRect& r = cfg.bracketAFWindows[j];
      ConfigAFWindow(channel, block, j, &r);
      const bool on = r.x != 0 || r.y != 0 || r.width != 0 || r.height != 0;
      if (!on) {
        h->afWindowSize[j] = 0;
      }
      driver->AFCongfig(j, on);
      h->afWindowEnable[j] = on ? 1 : 0;
    }
  }
  if (bracket && last) {
    cfg.bracketRestorePending = 1;
  }
}

void CAlgoControl::RestoreAFStatWindows(uint64_t channel, uint64_t block) {
  _FE_3A_Stats_Wexa* h = StatHeader(channel, block);
  CISPFEStatsDrvWexa* driver = StatDriver(channel, block);
  if (h == nullptr || driver == nullptr) {
    return;
  }
  const sAlgoControlStatCfg& cfg = descriptors_[channel].statCfg[block];
  for (uint16_t j = 0; j < kAfWindows; ++j) {
    const sSavedAFWindow& saved = cfg.savedAFWindows[j];
    ConfigAFWindow(channel, block, j, &saved.rectangle);
    if (saved.enabled == 0) {
      h->afWindowSize[j] = 0;
    }
    driver->AFCongfig(j, saved.enabled != 0);
    h->afWindowEnable[j] = saved.enabled;
  }
}

void CAlgoControl::ConfigAWBWindow4FD(uint64_t channel, uint64_t block) {
  _FE_3A_Stats_Wexa* h = StatHeader(channel, block);
  CISPFEStatsDrvWexa* driver = StatDriver(channel, block);
  if (h == nullptr || driver == nullptr) {
    return;
  }
  const sBTRect f = descriptors_[channel].statCfg[block].awbFaceWindow;
  if (f.width != 0 && f.height != 0) {
    const int32_t mx = static_cast<int32_t>(f.x + f.width / 2);
    const int32_t my = static_cast<int32_t>(f.y + f.height / 2);
    for (const auto& [window, share] : {std::pair<uint16_t, float>{2, 0.4f}, {3, 0.6f}}) {
      const auto w = static_cast<uint32_t>(share * static_cast<float>(f.width));
      const auto hh = static_cast<uint32_t>(share * static_cast<float>(f.height));
      if (w != 0 && hh != 0) {
        const sBTRect r = {static_cast<uint32_t>(mx - static_cast<int32_t>(w / 2)),
                           static_cast<uint32_t>(my - static_cast<int32_t>(hh / 2)), w, hh};
        ConfigAWBWindow(channel, block, window, &r);
      }
    }
    return;
  }
  for (uint16_t window : {uint16_t{2}, uint16_t{3}}) {
    driver->AWBAECongfig(window, false);
    driver->AWBAEWindowCongfig(window, 0, 0, 100, 100);
    h->awbWindowSize[window] = 0;
  }
}

bool CAlgoControl::LatestPrimaryFace(uint64_t source, sFloatRect* face) {
  CROIService* roi = CROIService::instance;
  if (roi == nullptr || source >= kAlgoControlMaxChannels) {
    return false;
  }
  if (statFaceNode_ == nullptr) {
    statFaceNode_ = new _sROIInfoNode{};
  }
  uint64_t lower = 0, upper = 0;
  bool extrapolate = false;
  const auto slot = static_cast<uint32_t>(source);
  // Time code 0 asks for the newest record.
  if (roi->GetIndexByTs(ROI_INDEX_FD, 0, lower, upper, extrapolate, slot) != 0 ||
      roi->GetByIndex(ROI_INDEX_FD, lower, statFaceNode_, slot, false) != 0) {
    return false;
  }
  const _sROIInfoNode& node = *statFaceNode_;
  const int32_t primary = node.selectedItem;
  // A primary index beyond the record's faces is no primary face.
  if (primary < 0 || static_cast<uint32_t>(primary) >= std::min(node.itemCount, kROIItems)) {
    *face = {};
    return true;
  }
  *face = node.items[primary].rect;
  return true;
}

namespace {

/// The field-of-view factor from the face source's camera m to this camera c.
float FaceScale(uint64_t m, uint64_t c, const float* f) {
  struct sPair {
    uint64_t m, c;
    float k;
  };
  const sPair pairs[] = {{4, 0, f[3]},        {4, 1, f[1] * f[3]}, {1, 0, f[0]},
                         {1, 4, f[0] * f[2]}, {0, 1, f[1]},        {0, 4, f[2]}};
  for (const sPair& p : pairs) {
    if (p.m == m && p.c == c) {
      return p.k;
    }
  }
  return 1.0f;
}

bool InSyncGroup(uint64_t channel) {
  const CSystemConfigurator* configurator = CSystemConfigurator::instance;
  return configurator != nullptr && channel < 32 &&
         (configurator->SysConfigGet()->syncChannelMask >> channel & 1) != 0;
}

sRectSize FaceFrameSize(uint64_t channel, uint32_t frame) {
  sRectSize size{};
  if (CProcWindowService* windows = CProcWindowService::instance) {
    windows->ProcWindowOutputSizeGet(static_cast<uint8_t>(channel), PROC_WINDOW_SIZE_SENSOR, &size,
                                     frame);
  }
  return size;
}

}  // namespace

void CAlgoControl::UpdateAFFD(const sMetaData* metadata, uint64_t channel, uint64_t block) {
  if (metadata == nullptr || channel >= channelCount_ || block >= kStatBlocks) {
    return;
  }
  sAlgoControlChDescr& d = descriptors_[channel];
  sAlgoControlStatCfg& cfg = d.statCfg[block];
  const bool grouped = InSyncGroup(channel);
  uint64_t source = channel;
  if (cfg.faceAFSourceEnable != 0) {
    source = cfg.faceAFSourceChannel;
  } else if (grouped) {
    source = static_cast<uint64_t>(
        CSystemConfigurator::MasterChannelGet(static_cast<uint32_t>(channel)));
  }
  sFloatRect face{};
  if (!LatestPrimaryFace(source, &face)) {
    return;
  }
  if (face.width == 0 && face.height == 0 && face.x == 0 && face.y == 0) {
    cfg.faceAFWindow = cfg.faceAFWindowHw;
    std::memset(cfg.faceAFWindowNorm, 0, sizeof(cfg.faceAFWindowNorm));
    cfg.faceSize = 0;
    cfg.faceAFActive = 0;
    cfg.faceAFEnableChanged = 0;
    return;
  }
  const sRectSize frame = FaceFrameSize(channel, metadata->frameCount);
  std::memcpy(d.fovScale, metadata->exposure.fovScale, sizeof(d.fovScale));
  const auto thousandths = [](float v) {
    return static_cast<uint16_t>(base::SaturatingCast<int32_t>(v * 1000.0f));
  };
  sCIspRectNormalized box = {thousandths(face.x), thousandths(face.y), thousandths(face.width),
                             thousandths(face.height)};
  if (grouped) {
    const float k = FaceScale(source, channel, d.fovScale);
    if (k != 1.0f) {
      sCIspRectNormalized mapped{};
      CProcWindowService::MapRawNormalizedRect(k, &box, &mapped);
      box = mapped;
    }
  }
  const auto part = [](uint32_t value, uint32_t extent) { return value * extent / 4000 * 4; };
  const sBTRect pixels = {part(box.x, frame.width), part(box.y, frame.height),
                          std::max(part(box.width, frame.width), 4u),
                          std::max(part(box.height, frame.height), 4u)};
  cfg.faceSize = std::sqrt(static_cast<float>(pixels.width) * static_cast<float>(pixels.width) +
                           static_cast<float>(pixels.height) * static_cast<float>(pixels.height));
  const uint32_t mode = metadata->algo.focusMode;
  const float off = mode == 0 ? 164.0f : 582.0f;
  const float on = mode == 0 ? 189.0f : 614.0f;
  if (mode <= 2) {
    if (cfg.faceSize <= off) {
      cfg.faceAFActive = 0;
    } else if (cfg.faceSize >= on) {
      cfg.faceAFActive = 1;
    }
  }
  if (metadata->algo.faceAfRequest != 0 && pixels.width != 0 && pixels.height != 0) {
    uint32_t x0, y0, ws, hs, ax0, ay0, aw, ah;
    PlaceAFWindow(channel, block, &pixels, &x0, &y0, &ws, &hs);
    AFTileArea(cfg, &ax0, &ay0, &aw, &ah);
    const uint32_t ax1 = ax0 + aw, ay1 = ay0 + ah;
    if (ax0 >= x0 + ws || x0 >= ax1 || ay0 >= y0 + hs || y0 >= ay1 || ws < 1 || hs == 0) {
      cfg.faceAFActive = 0;
    }
  }
  cfg.faceAFEnableChanged = 0;
  if (cfg.faceAFWindowIndex != 0xFFFF && cfg.cropScaleUpdated != 0 && cfg.faceAFEnable != 0 &&
      cfg.faceAFActive != 0) {
    cfg.faceAFWindowNorm[0] = box.x;
    cfg.faceAFWindowNorm[1] = box.y;
    cfg.faceAFWindowNorm[2] = box.width;
    cfg.faceAFWindowNorm[3] = box.height;
    cfg.faceAFWindow = pixels;
  } else {
    std::memset(cfg.faceAFWindowNorm, 0, sizeof(cfg.faceAFWindowNorm));
    cfg.faceAFWindow = cfg.faceAFWindowHw;
  }
}

void CAlgoControl::ConfigAFWindow4FD(uint64_t channel, uint64_t block, const sMetaData*) {
  _FE_3A_Stats_Wexa* h = StatHeader(channel, block);
  if (h == nullptr) {
    return;
  }
  sAlgoControlStatCfg& cfg = descriptors_[channel].statCfg[block];
  const uint16_t i = cfg.faceAFWindowIndex;
  if (i >= kAfWindows) {
    h->faceAfWindowIndex = 0xFFFF;
    h->faceAfWindowSize = h->faceAfWindowStatSize = 0;
    h->faceAfWindowX = h->faceAfWindowY = h->faceAfWindowHwX = h->faceAfWindowHwY = 0;
    cfg.faceDenseAFSet = 0;
    return;
  }
  const uint32_t* n = cfg.faceAFWindowNorm;
  ConfigAFWindow(channel, block, i, &cfg.faceAFWindow);
  h->faceAfWindowIndex = i;
  h->faceAfWindowSize = (n[3] >> cfg.vShift) | (n[2] >> cfg.hShift) << 16;
  h->faceAfWindowX = static_cast<uint16_t>(n[0] >> cfg.hShift);
  h->faceAfWindowY = static_cast<uint16_t>(n[1] >> cfg.vShift);
  h->faceAfWindowStatSize = h->faceAfWindowSize != 0 ? h->afWindowSize[i] : 0;
  h->faceAfWindowHwX = static_cast<uint16_t>(h->afWindowX[i]);
  h->faceAfWindowHwY = static_cast<uint16_t>(h->afWindowY[i]);
  if (channel >= 2) {
    cfg.faceDenseAFSet = 0;
    h->afTileColumns = h->afTileRows = 0;
    h->denseAFValid = h->denseAFFaceValid = h->afGridValid = h->denseAFOtherValid = 0;
    return;
  }
  uint32_t ax = 0, ay = 0, aw = 0, ah = 0;
  GetAdjustedPreISPCropInput(channel, block, &ax, &ay, &aw, &ah);
  const sBTRegion region = {ax, ay, ax + aw, ay + ah};
  const uint32_t centre[4] = {ax + aw / 4, ay + ah / 4, ax + aw / 4 + aw / 2, ay + ah / 4 + ah / 2};
  const bool applied = std::memcmp(&cfg.faceAFWindow, &cfg.faceAFWindowHw, sizeof(sBTRect)) != 0;
  if (applied) {
    const uint32_t fw = h->afWindowSize[i] >> 16, fh = h->afWindowSize[i] & 0xFFFF;
    if (aw != 0 && ah != 0 && fw != 0 && fh != 0) {
      const uint32_t fx0 = static_cast<uint32_t>(h->afWindowX[i]);
      const uint32_t fy0 = static_cast<uint32_t>(h->afWindowY[i]);
      ConfigDenseAFTile(channel, block, &region, std::max(fy0 + fh, centre[3]));
      std::memcpy(h->denseAFCentre, centre, sizeof(centre));
      h->denseAFFace[0] = fx0;
      h->denseAFFace[1] = fy0;
      h->denseAFFace[2] = fx0 + fw;
      h->denseAFFace[3] = fy0 + fh;
      h->denseAFFaceValid = 1;
      cfg.faceDenseAFSet = 1;
    } else {
      h->denseAFFaceValid = 0;
      cfg.faceDenseAFSet = 0;
    }
    h->denseAFValid = 1;
    h->afGridValid = h->denseAFOtherValid = 0;
  } else if (cfg.faceDenseAFSet != 0) {
    // The face has gone: the tiles go back over the AF tile area once.
    ConfigDenseAFTile(channel, block, &region, centre[3]);
    h->denseAFValid = 1;
    h->denseAFFaceValid = h->afGridValid = h->denseAFOtherValid = 0;
    std::memcpy(h->denseAFCentre, centre, sizeof(centre));
    cfg.faceDenseAFSet = 0;
  }
}

void CAlgoControl::ProcessAWBFDInput(uint64_t block, const sMetaData* metadata) {
  if (metadata == nullptr || block >= kStatBlocks) {
    return;
  }
  // The metadata names the channel; one beyond the filter has no configuration to change.
  const uint64_t c = metadata->channel;
  if (c >= channelCount_) {
    return;
  }
  sAlgoControlStatCfg& cfg = descriptors_[c].statCfg[block];
  sFloatRect face{};
  if (!LatestPrimaryFace(c, &face)) {
    return;
  }
  const bool none = face.x == 0 && face.y == 0 && face.width == 0 && face.height == 0;
  if (none || cfg.cropScaleUpdated == 0) {
    cfg.awbFaceWindow = {};
    return;
  }
  // Negative sizes pass the "at most 1.0" test as well, but are no box either.
  if (!(face.x <= 1.0f && face.y <= 1.0f && face.width <= 1.0f && face.height <= 1.0f &&
        face.width >= 0.0f && face.height >= 0.0f)) {
    if (DbgLevel() >= 10) {
      vrm::CLogger::Print("ALGO ERR: Invalid face window from ROI service x %f y %f w %f h %f\n",
                          static_cast<double>(face.x), static_cast<double>(face.y),
                          static_cast<double>(face.width), static_cast<double>(face.height));
    }
    return;
  }
  const sRectSize frame = FaceFrameSize(c, metadata->frameCount);
  const uint32_t q = cfg.faceWindowScale;
  const auto axis = [q](float start, float length, uint32_t extent, uint32_t* from,
                        uint32_t* size) {
    const auto scaled = static_cast<int32_t>(length * static_cast<float>(extent));
    const auto grown = static_cast<int32_t>((static_cast<int64_t>(scaled) * q) >> 12);
    int32_t origin =
        static_cast<int32_t>(start * static_cast<float>(extent)) - ((grown - scaled) >> 1);
    origin = std::max<int32_t>(static_cast<int16_t>(origin), 0);
    uint32_t w = static_cast<uint32_t>(std::max(grown, 0));
    if (static_cast<uint32_t>(origin) + w > extent) {
      w = extent > static_cast<uint32_t>(origin) ? extent - static_cast<uint32_t>(origin) : 0;
    }
    *from = static_cast<uint32_t>(origin);
    *size = w;
  };
  sBTRect window{};
  axis(face.x, face.width, frame.width, &window.x, &window.width);
  axis(face.y, face.height, frame.height, &window.y, &window.height);
  cfg.awbFaceWindow = window;
}

}  // namespace irisk
