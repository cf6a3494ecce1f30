// The focus regions of a frame: the focus region that the engine and the host see, the sixteen AF
// windows in thousandths of the processing windows, and the host's focus rectangles recorded for
// the region display. Every conversion goes through the processing-window service.

#include <algorithm>
#include <cmath>
#include <cstring>

#include "irisk/abi/fe_stats.h"
#include "irisk/abi/fe_stats_elements.h"
#include "irisk/abi/host_metadata_frame.h"
#include "irisk/bases/isp_utilities.h"
#include "irisk/focus/CAFAFEWexa.h"
#include "irisk/focus/CAFOrvak.h"
#include "irisk/records/frame_metadata.h"
#include "irisk/services/CProcWindowService.h"
#include "irisk/services/CROIService.h"

namespace irisk {
namespace {

constexpr uint16_t kNone = 0xFFFF;

/// A mapped rectangle in thousandths of `size`, truncated toward zero; zeros for an empty size.
void Thousandths(const sBTRect& r, const sRectSize& size, int16_t out[4]) {
  if (size.width == 0 || size.height == 0) {
    std::fill_n(out, 4, int16_t{0});
    return;
  }
  const float w = static_cast<float>(size.width);
  const float h = static_cast<float>(size.height);
  const float v[4] = {r.x * 1000.0f / w, r.y * 1000.0f / h, r.width * 1000.0f / w,
                      r.height * 1000.0f / h};
  for (unsigned k = 0; k < 4; ++k) {
    out[k] = static_cast<int16_t>(std::clamp(std::trunc(v[k]), -32768.0f, 32767.0f));
  }
}

/// The statistics grid of a frame: its step in the processing window that the statistics were
/// taken from, and that window's domain.
struct sStatsGrid {
  double stepX;
  double stepY;
  eProcWindowDomain domain;
  /// A rectangle of the grid in whole pixels of the window.
  sBTRect Rect(int32_t x, int32_t y, uint32_t w, uint32_t h) const;
};

/// False when there is no window service, no statistics or no usable step.
bool StatsGridOf(const _FE_3A_Stats_Wexa* stats, const sMetaData* meta, sStatsGrid* grid) {
  if (CProcWindowService::instance == nullptr || stats == nullptr) {
    return false;
  }
  const bool scaled = meta != nullptr && meta->focus.scaledStatsFlag != 0;
  double stepX = std::ldexp(1.0, -stats->hShift);
  double stepY = std::ldexp(1.0, -stats->vShift);
  if (scaled) {
    stepX *= stats->scaleX / 65536.0;
    stepY *= stats->scaleY / 65536.0;
  }
  if (stepX <= 0.0 || stepY <= 0.0) {
    return false;
  }
  *grid = {stepX, stepY, scaled ? PROC_WINDOW_DOMAIN_RAW : PROC_WINDOW_DOMAIN_ISP_INPUT};
  return true;
}

sBTRect sStatsGrid::Rect(int32_t x, int32_t y, uint32_t w, uint32_t h) const {
  auto convert = [](double v, double step) {
    return static_cast<uint32_t>(std::clamp(v / step + 0.5, 0.0, 4294967295.0));
  };
  return {convert(x, stepX), convert(y, stepY), convert(w, stepX), convert(h, stepY)};
}

}  // namespace

bool CAFOrvak::StatsToImage(const _FE_3A_Stats_Wexa* stats, const sMetaData* meta, int32_t x,
                            int32_t y, uint32_t w, uint32_t h, uint64_t channel, uint32_t frame,
                            sBTRect* out) const {
  *out = {};
  sStatsGrid grid;
  if (!StatsGridOf(stats, meta, &grid)) {
    return false;
  }
  const sBTRect in = grid.Rect(x, y, w, h);
  CProcWindowService::instance->MapAbsoluteRect(static_cast<uint8_t>(channel), grid.domain,
                                                PROC_WINDOW_DOMAIN_SENSOR, &in, out, frame, false,
                                                true, true);
  return true;
}

void CAFOrvak::AfWindowsToImage(const _FE_3A_Stats_Wexa* stats, const sMetaData* meta,
                                uint64_t channel, uint32_t frame,
                                sBTRect (&out)[kFocusRegionWindows]) const {
  std::fill(std::begin(out), std::end(out), sBTRect{});
  sStatsGrid grid;
  if (!StatsGridOf(stats, meta, &grid)) {
    return;
  }
  sBTRect in[kFocusRegionWindows];
  for (unsigned k = 0; k < kFocusRegionWindows; ++k) {
    in[k] = grid.Rect(stats->afWindowX[k], stats->afWindowY[k], PackedWidth(stats->afWindowSize[k]),
                      PackedHeight(stats->afWindowSize[k]));
  }
  CProcWindowService::instance->MapAbsoluteRects(static_cast<uint8_t>(channel), grid.domain,
                                                 PROC_WINDOW_DOMAIN_SENSOR, in, out, frame, false,
                                                 true, true);
}

void CAFOrvak::ComputeFocusRoi(const _FE_3A_Stats_Wexa* stats, const sMetaData* meta,
                               sCAFCameraFocusState* state) {
  if (stats == nullptr) {
    return;
  }
  sCAFCameraFocusState& s = *state;
  uint8_t weights[kFocusRegionWindows] = {};
  s.engine->GetWindowWeight(weights);
  const uint32_t frame = meta != nullptr ? meta->frameCount : 0;
  const bool object = stats->faceAfWindowIndex != kNone && stats->faceAfWindowSize != 0;
  const int32_t mode = s.focusNowRecord.mode;
  const bool hostRegion = stats->floatAfWindowIndex != kNone && stats->floatAfWindowSize != 0 &&
                          s.pdafResult.status == 1 && (mode == 1 || mode == 2);
  bool single = false;
  sBTRect one{};
  if (hostRegion || object) {
    if (object) {
      single = StatsToImage(stats, meta, stats->faceAfWindowX, stats->faceAfWindowY,
                            PackedWidth(stats->faceAfWindowSize),
                            PackedHeight(stats->faceAfWindowSize), s.channel, frame, &one);
    } else if (stats->floatAfWindowIndex < kFocusRegionWindows) {
      const unsigned k = stats->floatAfWindowIndex;
      single = StatsToImage(stats, meta, stats->afWindowX[k], stats->afWindowY[k],
                            PackedWidth(stats->floatAfWindowSize),
                            PackedHeight(stats->floatAfWindowSize), s.channel, frame, &one);
    }
  }
  if (single) {
    s.focusRoi[0] = s.focusRoi[1] = s.focusRoi[2] = one;
  } else {
    uint32_t minX = 0xFFFFFFFF, minY = 0xFFFFFFFF, maxX = 0, maxY = 0;
    sBTRect mapped[kFocusRegionWindows];
    AfWindowsToImage(stats, meta, s.channel, frame, mapped);
    for (unsigned k = 0; k < kFocusRegionWindows; ++k) {
      if (weights[k] != 0) {
        minX = std::min(minX, mapped[k].x);
        minY = std::min(minY, mapped[k].y);
        maxX = std::max(maxX, mapped[k].x + mapped[k].width);
        maxY = std::max(maxY, mapped[k].y + mapped[k].height);
      }
    }
    s.focusRoi[0] = {minX, minY, maxX - minX, maxY - minY};
    if (std::memcmp(&s.focusRoi[0], &s.focusRoiPrev, sizeof(sBTRect)) != 0) {
      s.engine->MatrixModeWindowIDReset();
    }
    const int32_t id = s.engine->MatrixModeWindowIDGet();
    s.focusRoi[1] =
        id >= 0 && id < static_cast<int32_t>(kFocusRegionWindows) ? mapped[id] : sBTRect{};
    s.focusRoi[2] = {};
  }
  s.focusRoiPrev = s.focusRoi[0];
}

void CAFOrvak::UpdatePyrAFWin(const _FE_3A_Stats_Wexa* stats, const sMetaData* meta,
                              sCIspMetaDataSharedAF* sharedAf, sCAFCameraFocusState* state) {
  if (stats == nullptr) {
    return;
  }
  sCAFCameraFocusState& s = *state;
  const uint16_t roi = stats->floatAfWindowIndex;
  s.pyrAfFifteenWindows = s.pyrAfObjectWindow = s.pyrAfWindow15Overlaps = 0;
  if (stats->faceAfWindowStatSize != 0) {
    s.pyrAfObjectWindow = stats->faceAfWindowIndex < kFocusRegionWindows ? 1 : 0;
  } else {
    unsigned count = 0;
    for (unsigned k = 0; k < kFocusRegionWindows; ++k) {
      count += stats->afWindowSize[k] != 0 && k != roi ? 1 : 0;
    }
    s.pyrAfFifteenWindows = count == 15 ? 1 : 0;
    if (count == 16) {
      const int64_t x15 = stats->afWindowX[15], y15 = stats->afWindowY[15];
      const int64_t w15 = PackedWidth(stats->afWindowSize[15]);
      const int64_t h15 = PackedHeight(stats->afWindowSize[15]);
      s.pyrAfWindow15Overlaps =
          x15 + w15 > stats->afWindowX[0] && y15 + h15 > stats->afWindowY[0] ? 1 : 0;
    }
  }
  CProcWindowService* pw = CProcWindowService::instance;
  sRectSize size0{}, size9{};
  if (pw != nullptr) {
    pw->ProcWindowOutputSizeGet(static_cast<uint8_t>(s.channel), PROC_WINDOW_SIZE_SENSOR, &size0,
                                0);
    pw->ProcWindowOutputSizeGet(static_cast<uint8_t>(s.channel), PROC_WINDOW_SIZE_SCL4, &size9, 0);
  }
  sBTRect windows[kFocusRegionWindows];
  AfWindowsToImage(stats, meta, s.channel, 0, windows);
  for (unsigned j = 0; j < kFocusRegionWindows; ++j) {
    const sBTRect& mapped = windows[j];
    int16_t t[4];
    Thousandths(mapped, size0, t);
    if (sharedAf != nullptr) {
      std::copy_n(t, 4, sharedAf->pyrAfWindowRect[j]);
    }
    if (j == roi || t[2] == 0 || t[3] == 0) {
      std::fill_n(s.pyrAfWindowRects[j], 4, int16_t{0});
    } else {
      std::copy_n(t, 4, s.pyrAfWindowRects[j]);
    }
    int16_t b[4] = {};
    if (BMRTE != 0 && j != roi && pw != nullptr) {
      sBTRect blur{};
      pw->MapAbsoluteRect(static_cast<uint8_t>(s.channel), PROC_WINDOW_DOMAIN_SENSOR,
                          PROC_WINDOW_DOMAIN_SCL4, &mapped, &blur, 0, false, true, true);
      Thousandths(blur, size9, b);
      if (b[2] == 0 || b[3] == 0) {
        std::fill_n(b, 4, int16_t{0});
      }
    }
    s.pyrAfWindowX[j] = b[0];
    s.pyrAfWindowY[j] = b[1];
    s.pyrAfWindowW[j] = b[2];
    s.pyrAfWindowH[j] = b[3];
  }
}

bool CAFOrvak::MapHostRect(uint64_t channel, const sCIspRectNormalized& r, const sRectSize& s0,
                           const sRectSize& s2, sBTRect& lastGood, sFloatRect* out) const {
  CProcWindowService* pw = CProcWindowService::instance;
  const sBTRect absolute{(s0.width * r.x + 500) / 1000, (s0.height * r.y + 500) / 1000,
                         (s0.width * r.width + 500) / 1000, (s0.height * r.height + 500) / 1000};
  sBTRect mapped{};
  pw->MapAbsoluteRect(static_cast<uint8_t>(channel), PROC_WINDOW_DOMAIN_SENSOR,
                      PROC_WINDOW_DOMAIN_SCL0, &absolute, &mapped, 0, false, true, true);
  // A rectangle that maps to nothing takes the last good one, drawn 10 pixels inside it.
  if (mapped.width == 0 || mapped.height == 0) {
    mapped = {lastGood.x + 10, lastGood.y + 10, lastGood.width > 20 ? lastGood.width - 20 : 0,
              lastGood.height > 20 ? lastGood.height - 20 : 0};
  }
  if (mapped.width == 0 || mapped.height == 0 || s2.width == 0 || s2.height == 0) {
    return false;
  }
  lastGood = mapped;
  *out = {static_cast<float>(mapped.x) / static_cast<float>(s2.width),
          static_cast<float>(mapped.y) / static_cast<float>(s2.height),
          static_cast<float>(mapped.width) / static_cast<float>(s2.width),
          static_cast<float>(mapped.height) / static_cast<float>(s2.height)};
  return true;
}

bool CAFOrvak::RecordFocusRoi(uint64_t channel, uint32_t frameNumber,
                              const sCIspRectNormalized* rects) {
  CROIService* roi = CROIService::instance;
  CProcWindowService* pw = CProcWindowService::instance;
  if (roi == nullptr || pw == nullptr) {
    return false;
  }
  sROIDisplayNode node{};
  node.timeStamp = IspTimeStampGet(static_cast<uint32_t>(channel));
  sRectSize s0{}, s2{};
  pw->ProcWindowOutputSizeGet(static_cast<uint8_t>(channel), PROC_WINDOW_SIZE_SENSOR, &s0,
                              frameNumber);
  pw->ProcWindowOutputSizeGet(static_cast<uint8_t>(channel), PROC_WINDOW_SIZE_SCL0, &s2, 0);
  constexpr uint32_t kColours[3] = {8, 13, 17};
  sBTRect lastGood{};
  for (unsigned i = 0; i < 3 && node.count < kROIDisplayItems; ++i) {
    sFloatRect f{};
    if (!MapHostRect(channel, rects[i], s0, s2, lastGood, &f)) {
      continue;
    }
    sROIDisplayItem& item = node.items[node.count++];
    item.x = f.x;
    item.y = f.y;
    item.width = f.width;
    item.height = f.height;
    item.colour = static_cast<_eColor>(kColours[i]);
  }
  roi->DisplaySetNode(static_cast<uint32_t>(channel), DISPLAY_ID_FOCUS_ROI, node);
  return true;
}

}  // namespace irisk
