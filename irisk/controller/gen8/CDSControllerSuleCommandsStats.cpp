// The generation-8 layer's front-end statistics commands: the exposure and white-balance windows,
// the statistics tile region, the focus filters of the statistics block, raw averaging, the
// row/column-sum window and the local-histogram switch.

#include <algorithm>
#include <cstring>

#include "base/arithmetic.h"
#include "irisk/abi/channel_commands.h"
#include "irisk/controller/gen8/CDSControllerSule.h"
#include "irisk/controller/gen8/stat_window_mapping.h"
#include "irisk/stats/CFEStat.h"
#include "irisk/stats/fe_stat_commands.h"
#include "vrm/log/report.h"

namespace irisk {
namespace {

constexpr uint32_t kExposureWindowBase = 4;  // the host's exposure windows 0-3 are 4-7 here
constexpr uint32_t kExposureWindows = 4;
constexpr uint32_t kWhiteBalanceWindows = 8;
constexpr uint32_t kTileComponent = 7;
constexpr uint16_t kSmallestMappedWindow = 10;

// Offsets count from the start of the message, header included, and must lie within it, as nothing
// is checked here. Copying the bytes avoids any demand on the alignment of the field.
template <typename T>
T At(const sCommandCall& call, uint32_t offset) {
  T value{};
  std::memcpy(&value, reinterpret_cast<const uint8_t*>(call.message) + offset, sizeof value);
  return value;
}

template <typename T>
void Put(const sCommandCall& call, uint32_t offset, T value) {
  std::memcpy(reinterpret_cast<uint8_t*>(call.message) + offset, &value, sizeof value);
}

uint32_t WordOf(const sCommandCall& call) { return call.Message<sCIspCmdChHeader>().channel; }
uint32_t ChannelOf(const sCommandCall& call) { return ChannelIndex(WordOf(call)); }
bool Configured(const sDSCChannelInfo* info) { return info->configNum != kNoConfiguration; }
sBTRect Bt(const sCIspRect& r) { return {r.x, r.y, r.width, r.height}; }

/// A statistics window in thousandths of the reference rectangle; a zero divisor gives 0.
void WindowReport(const sCommandCall& call, const sBTRect& w, const sCIspRect& f) {
  // The product is formed in 64 bits, because a 32-bit one would overflow from 4294968 upwards.
  // With the reference at x 100 and 4000 wide, a window at x 500 reports 400 * 1000 / 4000 = 100.
  const auto part = [](uint32_t v, uint32_t whole) {
    return static_cast<uint16_t>(base::DivideOrZero<uint64_t>(uint64_t{v} * 1000, whole));
  };
  // A window that starts left of or above the reference reports 0 instead of wrapping to a huge
  // unsigned number. Width and height are not clipped, so a window larger than the reference
  // reports more than 1000.
  Put<uint16_t>(call, 0x10, part(w.x > f.x ? w.x - f.x : 0, f.width));
  Put<uint16_t>(call, 0x12, part(w.y > f.y ? w.y - f.y : 0, f.height));
  Put<uint16_t>(call, 0x14, part(w.width, f.width));
  Put<uint16_t>(call, 0x16, part(w.height, f.height));
}

}  // namespace

// Serves exposure and white balance alike, told apart by the command's id. The host's rectangle is
// checked, kept in the record, mapped to statistics coordinates, set in the filter and last
// enabled.
int CDSControllerSule::StatWindowSetCmd(const sCommandCall& call) {
  sDSCChannelInfo* info = Record(WordOf(call));
  const uint32_t channel = ChannelOf(call);
  const bool exposure = call.Id() == CISP_CMD_ORVAK_CH_AE_WINDOW_PARAM_SET;
  const int32_t w = At<int32_t>(call, 0x0C);
  // The index addresses a table of the record and of the statistics filter.
  if (w < 0 || static_cast<uint32_t>(w) >= (exposure ? kExposureWindows : kWhiteBalanceWindows)) {
    return -1;
  }
  // Exposure window 2 becomes 6, while white-balance window 2 stays 2. The check above is made on
  // the host's number, before the base is added.
  const uint32_t index = static_cast<uint32_t>(w) + (exposure ? kExposureWindowBase : 0);
  sCIspRectNormalized rect = At<sCIspRectNormalized>(call, 0x10);
  const int valid = WindowParamsValidate(&rect);
  if (valid != 0) {
    *call.status = kCIspCmdStatusNotAccepted;
    return valid;
  }
  sCIspRectNormalized& stored = exposure ? info->aeWindows[index] : info->awbWindows[index];
  // Stored ahead of the configuration check, so a window sent too early is remembered: the command
  // then returns 0, but its status says not accepted and the filter is not called.
  stored = rect;
  if (!Configured(info)) {
    *call.status = kCIspCmdStatusNotAccepted;
    return 0;
  }
  CFEStat* stat = suleInfo[channel].primaryStatFilter;
  const int i = static_cast<int>(index);
  // An empty rectangle is the host's way to switch the window off. The empty size is already in
  // the record, which therefore agrees with the filter.
  if (rect.width == 0 || rect.height == 0) {
    return exposure ? stat->AEWindowEnable(i, false, true) : stat->AWBWindowEnable(i, false, true);
  }
  sCIspRect mapped{};
  if (exposure) {
    // The top bit of the channel word asks for a mapping from the reference camera, and it is
    // honoured for channels 0, 1 and 4. The local rectangle alone is replaced; the record keeps
    // what the host sent.
    if ((WordOf(call) & 0x8000'0000u) != 0 && (channel == 0 || channel == 1 || channel == 4)) {
      sCIspRectNormalized target{};
      MapRefCamNormalizedRect2TargetCam(channel, rect, &target);
      // Mapping can shrink a small window, even to nothing, so each side is raised to at least 10
      // normalized units: a width of 6 becomes 10, and 40 stays 40.
      target.width = std::max(target.width, kSmallestMappedWindow);
      target.height = std::max(target.height, kSmallestMappedWindow);
      rect = target;
    }
    mapped = MapNormalizedRawRect2Stat(*info, rect);
  } else {
    mapped = StatWindowMap(*info, rect);
  }
  const sBTRect window = Bt(mapped);
  int result =
      exposure ? stat->AEWindowSet(i, &window, true) : stat->AWBWindowSet(i, &window, true);
  // A refused window is made empty in the record, so it reads there as switched off. Enabling
  // happens just after a successful set, and its result then becomes the command's.
  if (result != 0) {
    stored.width = 0;
    stored.height = 0;
  } else {
    result = exposure ? stat->AEWindowEnable(i, true, true) : stat->AWBWindowEnable(i, true, true);
  }
  Print(exposure ? "[%s] CH = 0x%x   AE Window Set [#%d: %u, %u, %u, %u] %s\n"
                 : "[%s] CH = 0x%x   AWB Window Set [#%d: %u, %u, %u, %u] %s\n",
        Name(), WordOf(call), i, mapped.x, mapped.y, mapped.width, mapped.height,
        result != 0 ? "--- FAILED!!!" : "");
  return result;
}

int CDSControllerSule::StatWindowGetCmd(const sCommandCall& call) {
  sDSCChannelInfo* info = Record(WordOf(call));
  const bool exposure = call.Id() == CISP_CMD_ORVAK_CH_AE_WINDOW_PARAM_GET;
  const int32_t w = At<int32_t>(call, 0x0C);
  if (w < 0 || static_cast<uint32_t>(w) >= (exposure ? kExposureWindows : kWhiteBalanceWindows)) {
    return -1;
  }
  // Without a configuration there is no preview region to report against, so the reply fields stay
  // as the host sent them.
  if (!Configured(info)) {
    *call.status = kCIspCmdStatusNotAccepted;
    return 0;
  }
  CFEStat* stat = suleInfo[ChannelOf(call)].primaryStatFilter;
  sBTRect window{};
  const int result = exposure
                         ? stat->AEWindowGet(w + static_cast<int>(kExposureWindowBase), &window)
                         : stat->AWBWindowGet(w, &window);
  // The filter holds the window in its own coordinates, and the report relates it to the preview
  // region. The values come from the filter and not from the stored rectangle, so they may differ
  // from what was set, through mapping and rounding.
  WindowReport(call, window, PreviewRegionOf(*info));
  return result;
}

int CDSControllerSule::StatConfigGetCmd(const sCommandCall& call) {
  if (!Configured(Record(WordOf(call)))) {
    *call.status = kCIspCmdStatusNotAccepted;
    return 0;
  }
  sCFEStatConfig config{};
  const int result = suleInfo[ChannelOf(call)].primaryStatFilter->ConfigGet(&config);
  // The same code that the pixel-output commands report for the channel: channel 2 gives 2 * 32 +
  // 4 = 68.
  Put<uint32_t>(call, 0x0C, ChannelOf(call) << 5 | 4);
  Put<uint32_t>(call, 0x10, static_cast<uint32_t>(config.bufferBytes));
  Put<uint32_t>(call, 0x14, static_cast<uint32_t>(config.alignment));
  return result;
}

int CDSControllerSule::TileRegionSetCmd(const sCommandCall& call) {
  sDSCChannelInfo* info = Record(WordOf(call));
  sDSCChannelInfoSule& sule = suleInfo[ChannelOf(call)];
  const sCIspRectNormalized rect = At<sCIspRectNormalized>(call, 0x0C);
  const int valid = WindowParamsValidate(&rect);
  if (valid != 0) {
    *call.status = kCIspCmdStatusNotAccepted;
    return valid;
  }
  // Grid and window are kept once the rectangle has passed, even if no configuration is selected
  // and the filter cannot be told yet.
  sule.statGrid[0] = At<uint16_t>(call, 0x14);
  sule.statGrid[1] = At<uint16_t>(call, 0x16);
  sule.statWindow[0] = rect.x;
  sule.statWindow[1] = rect.y;
  sule.statWindow[2] = rect.width;
  sule.statWindow[3] = rect.height;
  if (!Configured(info)) {
    *call.status = kCIspCmdStatusNotAccepted;
    return 0;
  }
  const sBTRect r = Bt(StatWindowMap(*info, rect));
  const int result = sule.primaryStatFilter->ComponentRegionSet(
      static_cast<eCFEStatComponent>(kTileComponent), &r, true);
  // The interval is the mapped size divided by the grid count, rounded down to a multiple of 4: a
  // width of 1000 over 16 tiles gives 62, and the mask makes it 60. A count of 0 gives an interval
  // of 0. The command still answers with the region's result.
  sule.primaryStatFilter->TileIntervalSet(
      static_cast<uint16_t>(base::DivideOrZero<uint32_t>(r.width, sule.statGrid[0]) & 0xFFFC),
      static_cast<uint16_t>(base::DivideOrZero<uint32_t>(r.height, sule.statGrid[1]) & 0xFFFC),
      true);
  return result;
}

int CDSControllerSule::ColorHistCaptureCmd(const sCommandCall& call) {
  // The filter is handed a pointer into the host's message, so what it writes there needs no
  // copying back.
  auto* target = reinterpret_cast<uint32_t*>(reinterpret_cast<uint8_t*>(call.message) + 0x0C);
  return suleInfo[ChannelOf(call)].primaryStatFilter->ColorHistCapture(target);
}

int CDSControllerSule::AfHorzFilterCoeffSetCmd(const sCommandCall& call) {
  const auto& m = call.Message<sCIspCmdChAfHorzFilterCoeff>();
  return suleInfo[ChannelOf(call)].primaryStatFilter->AFHorzFiltCoefSet(m.coefficients);
}

int CDSControllerSule::AfHorzFilterEnableSetCmd(const sCommandCall& call) {
  const auto b = [&](uint32_t k) { return At<uint8_t>(call, 0x0C + k) != 0; };
  return suleInfo[ChannelOf(call)].primaryStatFilter->AFHorzFiltEnableSet(b(0), b(1), b(2), b(3));
}

int CDSControllerSule::AfHorzFilterSumModeSetCmd(const sCommandCall& call) {
  // The flags begin at 0x0E here, not at 0x0C as in the enable command, because a 16-bit value
  // comes first.
  const auto b = [&](uint32_t k) { return At<uint8_t>(call, 0x0E + k) != 0; };
  return suleInfo[ChannelOf(call)].primaryStatFilter->AFHorzFiltSumModeSet(At<uint16_t>(call, 0x0C),
                                                                           b(0), b(1), b(2), b(3));
}

int CDSControllerSule::AfHorzFilterThresholdSetCmd(const sCommandCall& call) {
  // Four 16-bit thresholds in a row: k = 3 reads at 0x0C + 6 = 0x12.
  const auto t = [&](uint32_t k) { return At<uint16_t>(call, 0x0C + 2 * k); };
  return suleInfo[ChannelOf(call)].primaryStatFilter->AFHorzFiltThdSet(t(0), t(1), t(2), t(3));
}

int CDSControllerSule::RawAverageEnableCmd(const sCommandCall& call) {
  sDSCChannelInfoSule& sule = suleInfo[ChannelOf(call)];
  // Any nonzero byte is stored as 1, and the filter is switched from the stored value, so record
  // and filter are given the same state.
  sule.bRawAverage = At<uint8_t>(call, 0x0C) != 0 ? 1 : 0;
  return sule.primaryStatFilter->RawAvgModeEnable(sule.bRawAverage != 0);
}

int CDSControllerSule::RowColumnSumWindowSetCmd(const sCommandCall& call) {
  sDSCChannelInfo* info = Record(WordOf(call));
  const sCIspRectNormalized rect = At<sCIspRectNormalized>(call, 0x0C);
  const int valid = WindowParamsValidate(&rect);
  if (valid != 0) {
    *call.status = kCIspCmdStatusNotAccepted;
    return valid;
  }
  // Kept for the next configuration even when none is selected yet.
  info->fpWindow = rect;
  if (!Configured(info)) {
    *call.status = kCIspCmdStatusNotAccepted;
    return 0;
  }
  // An empty window is kept in the record but not sent to the filter, which keeps its earlier one.
  // The value returned is 0 here, as validation has passed. Switching the sums off is the work of
  // RowColumnSumEnableCmd.
  if (rect.width == 0 || rect.height == 0) {
    return valid;
  }
  const sBTRect r = Bt(StatWindowMap(*info, rect));
  // Two of the three sizes follow the mapped height: a window 600 high gives 0, 600 and 600.
  const sCFEStatFPNSSize size = {{0, r.height, r.height}};
  return suleInfo[ChannelOf(call)].primaryStatFilter->FPNSSizeSet(&r, &size, true);
}

int CDSControllerSule::LocalHistogramEnableCmd(const sCommandCall& call) {
  // This changes the record alone. Unlike raw averaging above, no filter is told, so the switch
  // has its effect where the record is read.
  suleInfo[ChannelOf(call)].bLocalHistEnable = At<uint8_t>(call, 0x0C) != 0 ? 1 : 0;
  return 0;
}

}  // namespace irisk
