// Where a channel's statistics are measured: every window of its statistics filter placed on the
// part of the sensor that the preview shows (stat_window_mapping.h), the static set-up of a
// statistics pipe, the partner slot's pipe when the two share their statistics, the local
// histogram, and the mapping of a session's reference camera onto its other cameras.
//
// The noise/colour processing takes its thumbnails and its local histogram's switch from here too;
// the pixel-filter tables come from the algorithm control.

#include <algorithm>
#include <cstring>

#include "base/arithmetic.h"
#include "irisk/algo/CAlgoControl.h"
#include "irisk/algo/CAlgoControlProc.h"
#include "irisk/algo/algo_control_frame_setup.h"
#include "irisk/bases/CSensorTuningParam.h"
#include "irisk/bases/isp_utilities.h"
#include "irisk/bases/proxies/CICBase.h"
#include "irisk/controller/gen8/CDSControllerSule.h"
#include "irisk/controller/gen8/stat_window_mapping.h"
#include "irisk/drivers/board/board_identity.h"
#include "irisk/flow/CImageFlow.h"
#include "irisk/records/capture_info.h"
#include "irisk/services/CProcWindowService.h"
#include "irisk/stats/CFEStat.h"
#include "irisk/tone/CLTMComputeLTM52.h"
#include "vrm/log/report.h"

namespace irisk {
namespace {

constexpr uint32_t kPropertyStatWindows = 0x507;
constexpr uint32_t kFocusWindows = 16;
constexpr uint32_t kPixelFilterWindows = 8;  // exposure and white balance; the tiles' is after them
constexpr uint32_t kExposureWindows = 4;
// The same offset indexes both the record's `aeWindows` and the filter's windows, so the host's
// four exposure windows are numbers 4 to 7 on either side.
constexpr uint32_t kFirstHostExposureWindow = 4;
constexpr uint32_t kMinThumbnailWidth = 320;
constexpr uint32_t kMinThumbnailHeight = 240;
// As a mask this clears the two lowest bits, which makes a size a multiple of four: 403 becomes
// 400.
constexpr uint32_t kMaskSize = 0x7FFFFC;
/// The noise/colour processing's local histogram and thumbnails, in its numbering.
constexpr int32_t kNoiClrLocalHistogram = 21;
constexpr int32_t kNoiClrThumbnails = 22;
/// The open range of the statistics' inverse black-level corrections.
constexpr uint32_t kOpenClip = 0xFFFF;
constexpr uint16_t kUnityGain = 4096;

sBTRect Bt(const sCIspRect& r) { return {r.x, r.y, r.width, r.height}; }
// No size below 4 leaves here, zero included, so a window that was clipped or rounded down to
// nothing still gets the size 4.
uint32_t Raised(uint32_t size) { return size < 5 ? 4 : size; }
// The product is formed in 64 bits, so it cannot overflow for 32-bit operands, and the division
// truncates. For example, 1001 at 333 thousandths is 333333 / 1000 = 333.
uint32_t Scale(uint64_t length, uint64_t thousandths) {
  return static_cast<uint32_t>(length * thousandths / 1000);
}

}  // namespace

// `stat` need not be the channel's own filter: SecondaryStatPipeConfig also passes the partner's,
// to be set up from this channel's record. Everything goes to `stat` except the fixed-pattern
// window, which goes to the channel's own primary filter. The statuses of the filter calls are not
// gathered, so a negative result means only a missing record or filter.
int CDSControllerSule::StatWindowsSet(uint32_t channel, uint32_t /*mode*/, CFEStat* stat) {
  sDSCChannelInfo* info = Record(channel);
  if (info == nullptr || stat == nullptr) {
    return -1;
  }
  // A time-of-flight sensor is left alone and reported as success. FEStatPipeInit makes the same
  // exception, so neither the static set-up nor the windows reach the filter.
  if (info->sensorType == kSensorTypeTimeOfFlight) {
    return 0;
  }
  const sDSCChannelInfoSule& sule = suleInfo[channel];
  int result = 0;
  const uint32_t sw = info->sensorWidth;
  const uint32_t sh = info->sensorHeight;
  // The preview's output size follows the scaler that the preview uses: output 0 by default,
  // output 1 for selector 1, and the size of preview crop 3 for selector 2.
  uint32_t ow = info->outputs[0].width;
  uint32_t oh = info->outputs[0].height;
  if (info->previewScaler == 1) {
    ow = info->outputs[1].width;
    oh = info->outputs[1].height;
  } else if (info->previewScaler == 2) {
    ow = info->previewCrops[3].width;
    oh = info->previewCrops[3].height;
  }
  stat->InputSizeConfig(sw, sh);
  // In sensor pixels. The focus tiles, histograms, row sums and white-balance windows below are
  // all placed on this region, while lens shading covers the whole sensor and the thumbnails have
  // a region of their own.
  const sCIspRect S = PreviewRegionOf(*info);
  const sBTRect region = Bt(S);
  stat->CropScaleWindowSet(static_cast<uint16_t>(ow), static_cast<uint16_t>(oh), &region, true);
  const sBTRect whole{0, 0, sw, sh};
  stat->ComponentRegionSet(kFEStatLensShading, &whole, true);
  stat->ComponentEnable(kFEStatLensShading, info->bLtmEnable != 0, true);

  // The thumbnails cover the sensor's high-quality region, with an even origin.
  sBTRect t = whole;
  if (CSensorTuningParam* tuning = TuningOf(channel)) {
    sBTRect quality{};
    // Only bit 0 of the returned value is tested. When it is clear, or when the channel has no
    // tuning, the thumbnails stay on the whole sensor.
    if ((tuning->GetHighQualitySensorRawRegion(static_cast<uint16_t>(info->configNum), &quality) &
         1) != 0) {
      t = quality;
    }
  }
  // Moving an odd origin up by one must not push the far edge out, so the width gives up two and
  // keeps its parity. With x = 101 and width = 1000 the region ended at 1101; it becomes x = 102
  // and width = 998, ending at 1100. A width below 2 becomes 0, which the size check below turns
  // into disabled thumbnails.
  if ((t.x & 1) != 0) {
    ++t.x;
    t.width = t.width >= 2 ? t.width - 2 : 0;
  }
  if ((t.y & 1) != 0) {
    ++t.y;
    t.height = t.height >= 2 ? t.height - 2 : 0;
  }
  // Tested after the origin was made even, because that step can take the size below the minimum:
  // an odd x with a width of 321 leaves 319, and the thumbnails go off.
  if (t.width < kMinThumbnailWidth || t.height < kMinThumbnailHeight) {
    for (uint16_t i = 0; i < 6; ++i) {
      const sCFEStatThumbnailConfig off{i, 0, 0, 1, 2};
      stat->ThumbnailConfigSet(&off, true);
    }
  } else {
    constexpr sCFEStatThumbnailConfig kThumbnails[] = {
        {0, 1, 0, 1, 4}, {1, 1, 0, 1, 5}, {2, 1, 0, 1, 6}, {3, 1, 0, 1, 0}};
    for (const sCFEStatThumbnailConfig& thumbnail : kThumbnails) {
      stat->ThumbnailConfigSet(&thumbnail, true);
    }
    // The thumbnails cover the local tone mapping's block grid over the region, 32 x 24 samples
    // a quarter block apart; the grid starts at the region's origin only for channel 2 of
    // boards 7, 8 and 16.
    const uint32_t board = BoardIdentityGet().board;
    const bool atOrigin = channel == 2 && (board == 7 || board == 8 || board == 16);
    const sLtmBlockGrid grid =
        CLTMComputeLTM52::GetLTMBlockSize(t.width, t.height, atOrigin ? static_cast<int>(t.x) : 0,
                                          atOrigin ? static_cast<int>(t.y) : 0);
    const sBTRect thumbnails{t.x, t.y, grid.gridWidth, grid.gridHeight};
    stat->ComponentRegionSet(kFEStatThumbnails, &thumbnails, true);
    stat->ThumbnailDownsampleSet(static_cast<uint16_t>(grid.statStepX),
                                 static_cast<uint16_t>(grid.statStepY), true);
  }
  // The noise/colour processing's thumbnails, on the front end's output.
  const uint32_t shift = info->bSbsStill != 0 ? 1 : 0;
  // A side-by-side still halves both dimensions before the test, so 640 x 480 is the smallest
  // front-end output that passes then, against 320 x 240 otherwise. The answer also decides
  // further down whether the local histogram may run.
  const bool bigEnough = (uint32_t{info->procWidth} >> shift) >= kMinThumbnailWidth &&
                         (uint32_t{info->procHeight} >> shift) >= kMinThumbnailHeight;
  CAlgoControlNoiClrProc* noiClr = NoiClrProc();
  if (noiClr != nullptr) {
    constexpr sCLRProcHITHThumbnailConfig kProcessed[] = {{0, 1, 1, 2}, {1, 1, 1, 4}, {2, 1, 1, 5},
                                                          {3, 1, 1, 6}, {4, 1, 1, 0}, {5, 0, 1, 6}};
    for (const sCLRProcHITHThumbnailConfig& thumbnail : kProcessed) {
      // Built for each index so that every one of the six is overwritten when the picture is too
      // small, and none keeps the configuration of an earlier, larger picture.
      const sCLRProcHITHThumbnailConfig off{thumbnail.index, 0, 1, 2};
      noiClr->ThumbnailConfigSet(channel, bigEnough ? &thumbnail : &off, true);
    }
    if (!bigEnough) {
      noiClr->ComponentEnable(channel, kNoiClrThumbnails, false, false);
    }
  }

  if (info->icFilter != nullptr) {
    info->icFilter->PropertyWrite(channel, kPropertyStatWindows, 1);
  }
  stat->ComponentEnable(kFEStatDefectivePixels, false, true);

  // The focus tiles in the generation-8 record's window and grid.
  const uint32_t wx = S.x + Scale(S.width, sule.statWindow[0]);
  const uint32_t wy = S.y + Scale(S.height, sule.statWindow[1]);
  const uint32_t gx = sule.statGrid[0];
  const uint32_t gy = sule.statGrid[1];
  // Tile sizes are rounded down to a multiple of four. A window 3200 wide over 15 columns gives
  // 213, hence 212.
  const auto tw = static_cast<uint16_t>(
      base::DivideOrZero<uint32_t>(Scale(S.width, sule.statWindow[2]), gx) & 0xFFFC);
  const auto th = static_cast<uint16_t>(
      base::DivideOrZero<uint32_t>(Scale(S.height, sule.statWindow[3]), gy) & 0xFFFC);
  // The region is rebuilt from the rounded tile and not taken from the window, so that it holds a
  // whole number of tiles: 15 tiles of 212 cover 3180 of the 3200 pixels.
  const sBTRect tiles{wx, wy, tw * gx, th * gy};
  stat->TileSetup(tw, th, &tiles, true);
  stat->ComponentEnable(kFEStatTiles, true, true);
  stat->AFTileSetup(&region, true);
  stat->ComponentEnable(kFEStatAfTiles, true, true);

  // Written to windows that are switched off, so that they do not keep the rectangle of an earlier
  // configuration.
  const sBTRect none{};
  const bool rowSums = info->bRowSums != 0;
  stat->ComponentRegionSet(kFEStatLumaRowSums, rowSums ? &region : &none, true);
  stat->ComponentEnable(kFEStatLumaRowSums, rowSums, true);
  stat->ComponentRegionSet(kFEStatColorHistogram, &region, true);
  stat->ComponentEnable(kFEStatColorHistogram, true, true);
  for (int window : {0, 2, 3}) {
    stat->AWBWindowSet(window, &region, true);
    stat->AWBWindowEnable(window, true, true);
  }
  stat->ComponentRegionSet(kFEStatHistogram, &region, true);
  stat->ComponentEnable(kFEStatHistogram, true, true);
  // The region is set whether or not the histogram runs; `bLocalHistEnable` decides only the
  // enable that follows.
  stat->ComponentRegionSet(kFEStatHistogram1, &region, true);
  stat->ComponentEnable(kFEStatHistogram1, sule.bLocalHistEnable != 0, true);
  stat->ComponentEnable(kFEStatLinearisation, false, true);

  // The host's focus and exposure windows, in thousandths of the sensor configuration.
  for (uint32_t i = 0; i < kFocusWindows; ++i) {
    // A focus window needs the host's table, a non-zero width and height, and its own enable flag.
    // Without the table all sixteen are cleared and disabled.
    const sCIspRectNormalized* n = info->afWindow != nullptr ? &info->afWindow[i] : nullptr;
    if (n != nullptr && n->width != 0 && n->height != 0 && info->bAfWindowEnable[i] != 0) {
      const sBTRect rect = MapNormalizedRawRect2Stat(*info, *n);
      stat->AFWindowSet(static_cast<int>(i), &rect, true);
      stat->AFWindowEnable(static_cast<int>(i), true, true);
    } else {
      stat->AFWindowSet(static_cast<int>(i), &none, true);
      stat->AFWindowEnable(static_cast<int>(i), false, true);
    }
  }
  for (uint32_t i = 0; i < kExposureWindows; ++i) {
    const sCIspRectNormalized& n = info->aeWindows[kFirstHostExposureWindow + i];
    const auto window = static_cast<int>(kFirstHostExposureWindow + i);
    // Exposure windows have no enable flag here: a zero width or height is what switches one off.
    if (n.width != 0 && n.height != 0) {
      const sBTRect rect = MapNormalizedRawRect2Stat(*info, n);
      stat->AEWindowSet(window, &rect, true);
      stat->AEWindowEnable(window, true, true);
    } else {
      stat->AEWindowSet(window, &none, true);
      stat->AEWindowEnable(window, false, true);
    }
  }

  // The fixed-pattern window, in thousandths of the preview region.
  const sCIspRectNormalized& fp = info->fpWindow;
  if (info->bFpWindow != 0 && fp.width != 0 && fp.height != 0) {
    if (CFEStat* primary = sule.primaryStatFilter) {
      const uint32_t x = S.x + Scale(S.width, fp.x);
      const uint32_t y = S.y + Scale(S.height, fp.y);
      const uint32_t right = S.x + S.width;
      const uint32_t bottom = S.y + S.height;
      // The size is clipped to the region's far edge, and the comparison keeps the unsigned
      // subtraction from wrapping when the origin is at or past that edge. For a region from 0 to
      // 4000, x = 900 and width = 200 thousandths give x = 3600 and min(800, 400) = 400.
      const uint32_t w =
          Raised(std::min(Scale(S.width, fp.width), right > x ? right - x : 0) & kMaskSize);
      const uint32_t h =
          Raised(std::min(Scale(S.height, fp.height), bottom > y ? bottom - y : 0) & kMaskSize);
      // The origin is rounded down to a multiple of four only now, after the clipping used the
      // unrounded value; rounding therefore moves the window towards the region's start and never
      // further past its end.
      const sBTRect rect{x & ~3u, y & ~3u, w, h};
      const sCFEStatFPNSSize size{{0, 0, h}};
      primary->FPNSSizeSet(&rect, &size, true);
    }
  }

  // Either flag leads to the call, but LocalHistogramWindowSet still weighs the default against
  // the channel's own request. Too small a picture switches the histogram off whatever the flags
  // say.
  if ((info->bLocalHistDefault != 0 || info->bLocalHist != 0) && bigEnough) {
    LocalHistogramWindowSet(channel, stat);
  } else {
    stat->ComponentEnable(kFEStatLocalHistogram, false, true);
    if (noiClr != nullptr) {
      noiClr->ComponentEnable(channel, kNoiClrLocalHistogram, false, true);
    }
  }
  return result;
}

// Works on the active preview crop, not on the region that StatWindowsSet computes, and fails
// without one.
int CDSControllerSule::LocalHistogramWindowSet(uint32_t channel, CFEStat* stat) {
  const sDSCChannelInfo* info = Record(channel);
  if (info == nullptr || stat == nullptr || info->activePreviewCrop == nullptr) {
    return -1;
  }
  // An explicit `bLocalHist` wins outright. The default counts only while the channel's
  // `localHistRequest` is 0; otherwise the method returns 0 and leaves the component as it is.
  const bool asked = info->bLocalHist != 0 ||
                     (info->bLocalHistDefault != 0 && suleInfo[channel].localHistRequest == 0);
  if (!asked) {
    return 0;
  }
  const sCIspRect& P = *info->activePreviewCrop;
  const uint32_t d0 = info->statDecimation[0];
  const uint32_t d1 = info->statDecimation[1];
  // Width and height are cut to multiples of 64 and 48, so that the region below, before its
  // shifts, is exactly eight configured widths by six configured heights. A 1920 x 1080 crop gives
  // 240 x 176 here and a region of 1920 x 1056.
  const sCFEStatLocalhistConfig config{2, static_cast<uint16_t>((P.width >> 3) & 0xFFF8),
                                       static_cast<uint16_t>(P.height / 48 * 8)};
  stat->LocalhistConfigSet(&config, true);
  // The decimation values are shift counts: with `d0` = 1 the 1920 columns become 960. The height
  // is multiplied by 48 before it is shifted, since `*` binds tighter than `>>`.
  const sBTRect region{P.x >> d0, P.y >> d1, (P.width & 0x7FFC0) >> d0,
                       ((P.height / 48) & 0x1FFF) * 48 >> d1};
  stat->ComponentRegionSet(kFEStatLocalHistogram, &region, true);
  return stat->ComponentEnable(kFEStatLocalHistogram, true, true);
}

// Sets what does not depend on the preview region; StatWindowsSet does the rest. As there, `stat`
// may be the partner's filter while the settings come from `channel`'s record. The status returned
// is that of the last call, the output configuration.
int CDSControllerSule::FEStatPipeInit(uint32_t channel, int /*mode*/, CFEStat* stat) {
  sDSCChannelInfo* info = Record(channel);
  if (info == nullptr || stat == nullptr) {
    return -1;
  }
  if (info->sensorType == kSensorTypeTimeOfFlight) {
    return 0;
  }
  // The pixel filters' selections come from the algorithm control's table: one for each of the
  // eight exposure and white-balance windows, then the tiles'.
  const sCFEStatPixelFilterSelect* selection =
      CAlgoControl::GetPixelFilterSeletionConfig(channel, e3AControlPixelFilterUsage{0});
  for (uint32_t window = 0; window < kPixelFilterWindows; ++window) {
    stat->AWBAEPixelFilterSel(window, &selection[window], true);
  }
  stat->TilePixelFilterSel(&selection[kPixelFilterWindows], true);
  const uint32_t sw = info->sensorWidth;
  const uint32_t sh = info->sensorHeight;
  // Rounded down to multiples of four for the decimation, whereas the black-level blocks below
  // need only even sizes: a width of 4034 gives 4032 here and stays 4034 there.
  const sBTRect decimated{0, 0, sw & ~3u, sh & ~3u};
  stat->ComponentRegionSet(kFEStatDecimation, &decimated, true);
  stat->DecimationConfig(info->statDecimation[0], info->statDecimation[1]);
  const sBTRect even{0, 0, sw & ~1u, sh & ~1u};
  // Both blocks are enabled for every sensor that gets this far, even when StatBlackLevelInit then
  // returns early and writes no levels.
  for (eCFEStatComponent c : {kFEStatBlackLevel, kFEStatInverseBlackLevel}) {
    stat->ComponentRegionSet(c, &even, true);
    stat->ComponentEnable(c, true, true);
  }
  stat->AFCountValidPixEnableSet(false);
  StatBlackLevelInit(info, stat);

  static constexpr uint8_t kPixelFilter[44] = {
      0,    0, 0,    0,    0,    0,    0, 0, 1,    0,    0, 0, 0, 0, 0xff,
      0xff, 0, 0,    0xff, 0xff, 0,    0, 0, 0,    0,    0, 0, 0, 0, 0,
      0,    0, 0xff, 0xff, 0xff, 0xff, 0, 0, 0xff, 0xff, 1, 0, 0, 0};
  sCFEStatPixelFilterConfig filter{};
  // The copy fills only the first 44 bytes. This check keeps it inside the structure, and the `{}`
  // above leaves any bytes after them zero.
  static_assert(sizeof filter >= sizeof kPixelFilter);
  std::memcpy(&filter, kPixelFilter, sizeof kPixelFilter);
  stat->PixelFilterConfig(&filter);

  // Above 120 frames a second the statistics go out on every fourth frame.
  const uint32_t F = info->maxFrameRate;
  const uint8_t c = F <= 30720 ? 1 : 4;
  const sCFEStatsOutConfig out{{static_cast<uint8_t>(F < 30720 ? 1 : 0), c, 0, c,
                                static_cast<uint8_t>(F > 30720 ? 2 : 0), c,
                                static_cast<uint8_t>(F > 30720 ? 3 : 0), c, 0}};
  const int status = stat->OutputStatsConfig(&out, true);
  return status;
}

void CDSControllerSule::StatBlackLevelInit(sDSCChannelInfo* info, CFEStat* stat) const {
  // Only a module whose hardware information asks for it has its statistics corrected here.
  sCICHwInfo hw{};
  // Any non-zero status from HwInfoGet counts as no information, and the filter's levels are then
  // left untouched.
  if (info->icFilter == nullptr ||
      info->icFilter->HwInfoGet(static_cast<uint32_t>(info->channel), &hw, false) != 0 ||
      hw.hwInfoFlag == 0) {
    return;
  }
  const uint32_t sensorWord =
      imageFlow != nullptr ? imageFlow->SensorWordGet(static_cast<uint32_t>(info->channel)) : 0;
  const sStatBlackLevel levels = StatBlackLevelOf(
      info->blackLevel, sensorWord, RawPixelCountGet(eFEPixelFormat{info->rawFormat}));
  StatBlackLevelSet(info, stat);
  // For each of the four colours the main statistics get a neutral correction, with unity gain,
  // zero levels and an open range. Only the focus statistics carry a gain and a black level
  // derived from the sensor.
  for (uint32_t c = 0; c < 4; ++c) {
    const eColorChannel colour{c};
    stat->IBLCConfig(colour, kUnityGain, 0, 0, 0, kOpenClip);
    stat->AFIBLCConfig(colour, levels.focusGain, 0, levels.black16, 0, kOpenClip);
  }
  sCFEStatHist1Config histogram{};
  for (uint32_t& scale : histogram.scale) {
    scale = levels.histogramScale;
  }
  stat->Hist1ConfigSet(&histogram);
}

// Sets up the channel's own filter first and then, if the channel shares statistics, the partner's
// with the same record. RawReprocessConfigurationApply calls it after it has set the own filter's
// mode, which is the mode copied to the partner below.
int CDSControllerSule::SecondaryStatPipeConfig(sDSCChannelInfo* info) {
  const auto channel = static_cast<uint32_t>(info->channel);
  const uint32_t partnerChannel = StatPartnerOf(channel);
  sDSCChannelInfo* partner = Record(partnerChannel);
  CFEStat* stat = suleInfo[channel].primaryStatFilter;
  const int result = FEStatPipeInit(channel, static_cast<int>(info->configNum), stat);
  if (imageFlow == nullptr) {
    return NoFlow("SecondaryStatPipeConfig", channel);
  }
  // The flag is set when another channel took this one as its partner. That binding is undone
  // before the channel's own secondary binding is decided, so that its filter serves it as primary
  // again.
  if (info->bSecondaryBound != 0) {
    imageFlow->DualStatBindingReset(channel);
    imageFlow->BindFEStatPrimary(channel);
    info->bSecondaryBound = 0;
  }
  // The generation-12 layer keeps the secondary-statistics flag in `bSyncFlow`.
  if (info->bSyncFlow == 0) {
    imageFlow->BindFEStatSecondary(channel, false, false);
    return result;
  }
  imageFlow->BindFEStatSecondary(channel, true, info->bSecondaryStatAF != 0);
  CFEStat* other = partner != nullptr ? suleInfo[partnerChannel].primaryStatFilter : nullptr;
  if (other == nullptr) {
    VRM_ERROR("%s [ch %u]: no partner statistics filter\n", Name(), channel);
    return -1;
  }
  // `channel` and not `partnerChannel`: the partner's filter must measure this channel's picture,
  // so it takes this channel's geometry and windows. The static set-up goes first, as it did for
  // the own filter.
  FEStatPipeInit(channel, static_cast<int>(info->configNum), other);
  StatWindowsSet(channel, info->configNum, other);
  // Left on the partner's record so that the partner, when it is next configured here, releases
  // the binding before using its filter itself.
  partner->bSecondaryBound = 1;
  eStreamingMode mode{};
  // Both filters should run in one mode. The partner's stays as it is when there is no own filter
  // or its mode cannot be read.
  if (stat != nullptr && stat->ModeGet(&mode) == 0) {
    other->ModeSet(mode, true);
  }
  if (info->bSecondaryStatAF != 0) {
    // The partner measures focus on linear data: entry i is (i - 13) x 256, not below 0.
    uint32_t table[257];
    for (uint32_t i = 0; i < 257; ++i) {
      // The condition keeps the unsigned subtraction from wrapping for the first entries. Entry 13
      // is 0, entry 14 is 256 and the last, entry 256, is 243 x 256 = 62208.
      table[i] = i > 13 ? (i - 13) * 256 : 0;
    }
    other->SlinMemSet(table, 257, 0);
  }
  return result;
}

int CDSControllerSule::UpdateLTMParam(uint32_t channel, const sCIspRect& /*rect*/) {
  // The local tone mapping's grid, gains and parameters belong to its own class and to the
  // noise/colour processing, neither of which this image has yet.
  return Record(channel) != nullptr ? ProcessingAbsent("LTMCompGainConfig") : -1;
}

// Two coordinate systems meet here: the Bayer blocks get the sensor's size, the noise/colour
// blocks the size of the front end's output. Statuses are combined with OR, so a non-zero result
// says that something failed but not which call.
int CDSControllerSule::ProcWindowRegionSet(uint32_t channel, uint32_t /*mode*/) {
  sDSCChannelInfo* info = Record(channel);
  if (info == nullptr) {
    return -1;
  }
  CAlgoControlBayerProc* bayer = imageFlow != nullptr ? imageFlow->AlgoBayerProcGet() : nullptr;
  CAlgoControlNoiClrProc* noiClr = imageFlow != nullptr ? imageFlow->AlgoNoiClrProcGet() : nullptr;
  int result = 0;
  // The Bayer blocks work on the whole sensor picture.
  const sBTRect sensor{0, 0, info->sensorWidth, info->sensorHeight};
  if (bayer != nullptr) {
    for (int32_t k : {0, 6, 5, 3, 4}) {
      result |= bayer->ComponentRegionSet(channel, k, &sensor, true);
    }
    // The optical centre is taken as the middle of the sensor picture: 4032 x 3024 gives 2016,
    // 1512.
    result |= bayer->RNFOptCenterSet(channel, static_cast<uint16_t>(info->sensorWidth / 2),
                                     static_cast<uint16_t>(info->sensorHeight / 2));
  } else {
    result = ProcessingAbsent("ComponentRegionSet");
  }
  // For a side-by-side still the size is half the sensor's in each direction, and `procWidth` and
  // `procHeight` are not used: a sensor of 8000 x 6000 gives 4000 x 3000.
  const sCIspRect r2 = info->bSbsStill != 0
                           ? sCIspRect{0, 0, info->sensorWidth >> 1, info->sensorHeight >> 1}
                           : sCIspRect{0, 0, info->procWidth, info->procHeight};
  UpdateLTMParam(channel, r2);
  // The noise/colour blocks work on the front end's output.
  const sBTRect processed{0, 0, r2.width, r2.height};
  if (noiClr != nullptr) {
    for (int32_t k : {4, 8, 12}) {
      result |= noiClr->ComponentRegionSet(channel, k, &processed, true);
    }
  } else {
    result |= ProcessingAbsent("ComponentRegionSet");
  }
  return result;
}

// Reduces the mapping to one factor `k`, chosen from the channel's session, the board and the
// calibrated ratios, and leaves the rectangle arithmetic to CProcWindowService. `out` is not
// written when the channel is out of range.
int CDSControllerSule::MapRefCamNormalizedRect2TargetCam(uint32_t channel,
                                                         const sCIspRectNormalized& in,
                                                         sCIspRectNormalized* out) const {
  if (channel >= channelCount || channel >= kMaxChannels) {
    return -1;
  }
  // A session index past the three sessions (255: none) has no mask.
  const uint32_t session = syncGroupOfChannel[channel];
  // Ending the sessions fills the channels' indices with 0, not 255, but clears the masks as well,
  // so a channel then also arrives at mask 0.
  const uint32_t mask = session < 3 ? syncGroupMask[session] : 0;
  // A channel that the controller does not have yields 0, which `quotient` below turns into a
  // factor of 0 instead of a division by zero.
  const auto ratio = [this](uint32_t c, uint32_t k) -> float {
    return c < channelCount ? channels[c].multiCamFovDelta[k] : 0;
  };
  const float a1 = ratio(1, 0), b1 = ratio(1, 1), a0 = ratio(0, 0), b0 = ratio(0, 1);
  const float a4 = ratio(4, 0), b4 = ratio(4, 1);
  auto quotient = [](float n, float d) { return d != 0 ? n / d : 0.0f; };
  float k = 1.0f;
  const uint32_t board = BoardIdentityGet().board;
  // Taken when the session contains channel 4, or without a session on board 175. Channel 4 keeps
  // the factor 1.
  if ((mask & 0x10) != 0 || (mask == 0 && board == 175)) {
    // The ratios are scaled by 1024, so a product of two is divided into 1024 x 1024 = 1 << 20.
    // With `a1` and `b1` both 2048, channel 1 gets 0.25; with `b0` = 2048, channel 0 gets 0.5.
    k = channel == 1 ? quotient(1 << 20, a1 * b1) : channel == 0 ? quotient(1024, b0) : 1.0f;
  } else {
    // Without a session the mask is taken as channels 0 and 1, which leads to the branch where
    // channel 0 keeps the factor 1.
    const uint32_t c = mask != 0 ? mask : 3;
    if ((c & 1) == 0) {
      k = channel == 4 ? a4 * b4 / (1 << 20) : channel == 0 ? a0 / 1024 : 1.0f;
    } else {
      // Channel 4 multiplies by its ratio while channel 1 divides by its own: `b4` = 2048 gives 2,
      // and `a1` = 2048 gives 0.5.
      k = channel == 4 ? b4 / 1024 : channel == 1 ? quotient(1024, a1) : 1.0f;
    }
  }
  CProcWindowService::MapRawNormalizedRect(k, &in, out);
  return 0;
}

}  // namespace irisk
