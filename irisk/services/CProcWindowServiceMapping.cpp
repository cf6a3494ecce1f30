// Mapping a rectangle between two grids of one frame's pipeline. It is carried up to the sensor
// domain through the crops and scalers that feed the source grid, optionally through the lens
// distortion model, and down through those that feed the target, clipped on the way down. All of
// it in single precision; the result is rounded half away from zero.

#include <algorithm>
#include <cmath>

#include "base/arithmetic.h"
#include "irisk/services/CProcWindowService.h"
#include "irisk/services/proc_window_path.h"
#include "vrm/log/report.h"

namespace irisk {
namespace {

/// Halves away from zero; x and y may be negative, a negative extent becomes 0.
sBTRect Rounded(const sRectF& r) {
  // Position goes through a signed type first, so -3.5 becomes -4 and is stored as its 32-bit
  // pattern 0xFFFFFFFC; a direct unsigned saturation would turn it into 0.
  return {static_cast<uint32_t>(base::SaturatingCast<int32_t>(std::round(r.x))),
          static_cast<uint32_t>(base::SaturatingCast<int32_t>(std::round(r.y))),
          base::SaturatingCast<uint32_t>(std::round(r.w)),
          base::SaturatingCast<uint32_t>(std::round(r.h))};
}

}  // namespace

void CProcWindowService::MapAbsoluteRect(uint8_t channel, eProcWindowDomain from,
                                         eProcWindowDomain to, const sBTRect* in, sBTRect* out,
                                         uint32_t frame, bool still, bool clip,
                                         bool centredVirtual) {
  MapAbsoluteRects(channel, from, to, {in, 1}, {out, 1}, frame, still, clip, centredVirtual);
}

// The record and the settings shared by all rectangles are worked out once; each rectangle then
// runs through StageUp, the distortion model where it applies, and StageDown.
void CProcWindowService::MapAbsoluteRects(uint8_t channel, eProcWindowDomain from,
                                          eProcWindowDomain to, std::span<const sBTRect> in,
                                          std::span<sBTRect> out, uint32_t frame, bool still,
                                          bool clip, bool centredVirtual) {
  VRM_ASSERT(out.size() >= in.size());
  // Equal grids return the input bit for bit, with no clipping or rounding, and without looking up
  // or repairing the frame's record.
  if (from == to) {
    std::copy(in.begin(), in.end(), out.begin());
    return;
  }
  const sProcWindowChannel& state = ChannelOf(channel);
  const sProcWindowRectDatabase& d = MappingRecord(channel, frame);
  const sBTRect& c0 = d.crops[PROC_WINDOW_CROP_RAW];
  sBTRect window = d.crops[PROC_WINDOW_CROP_ISP_INPUT];
  // A still takes the input crop itself as its window, limited to the raw crop's extent: a width
  // of 4000 over a raw crop of 3840 becomes 3840. The position is not adjusted.
  if (still) {
    window = d.ispInputCrop;
    window.width = std::min(window.width, c0.width);
    window.height = std::min(window.height, c0.height);
  }
  // The correction lies between the two grids exactly when these two answers differ. That,
  // together with centredVirtual, sets the path's centred flag, which in turn decides below
  // whether the distortion model may run.
  const bool fromAfter = AfterGdc(d, from, still);
  const bool toAfter = AfterGdc(d, to, still);
  const bool fscl = d.fsclEnable[still ? 1 : 0];
  const sFloatRect fes = ToFloat(d.crops[PROC_WINDOW_CROP_FES]);
  const sPath frameRoad{.d = d,
                        .sbs = still ? d.sbsStillEnable : d.sbsEnable,
                        .fscl = fscl,
                        .k = d.fhsEnable ? 2.0f : 1.0f,
                        .window = window,
                        .centred = centredVirtual && fromAfter != toAfter,
                        .lower = clip ? 0.0f : kUnbounded,
                        .clip = clip,
                        .ox = fscl ? fes.x : 0.0f,
                        .oy = fscl ? fes.y : 0.0f};
  for (size_t k = 0; k < in.size(); ++k) {
    // Each rectangle starts from a fresh copy because the distortion branch lifts the clipping
    // limits; without it, the next rectangle's way up would run with the lifted limits.
    sPath path = frameRoad;
    const sFloatRect source = ToFloat(in[k]);
    sRectF r = StageUp({source.x, source.y, source.width, source.height}, from, path);
    if (state.lensType == kLensTypeDistorting && path.centred) {
      // The strength belongs to the frame and to the still or video path, so it is set in a local
      // copy and the channel's stored configuration stays unchanged.
      sGdcCfg cfg = state.gdcCfg;
      cfg.strength = still ? d.gdcStrengthStill : d.gdcStrengthVideo;
      sGdcMapInfo info{.sensorWidth = state.sensorWidth,
                       .sensorHeight = state.sensorHeight,
                       .verticalShift = state.verticalBinning ? uint16_t{1} : uint16_t{0},
                       .horizontalShift = state.horizontalBinning ? uint16_t{1} : uint16_t{0},
                       .x = r.x,
                       .y = r.y,
                       .width = r.w,
                       .height = r.h,
                       .inverse = fromAfter ? uint8_t{1} : uint8_t{0}};
      // Starting behind the correction selects the model's inverse set. The result is a box on
      // whole pixels, with the low edges rounded down and the high edges up, so it can be slightly
      // larger than the exact image.
      gdcMapping(&cfg, &info);
      r = {info.resultX, info.resultY, info.resultWidth, info.resultHeight};
      // The model's box is where the rectangle lies; nothing on the way down cuts it.
      path.lower = kUnbounded;
      path.clip = false;
    }
    out[k] = Rounded(StageDown(r, to, path));
  }
}

// The repair is written into the ring, so later queries see it too. For a frame the ring does not
// hold, Lookup's fallback entry is the one repaired and used. Outside history mode the record is
// the current settings, which would merely be filled from themselves.
sProcWindowRectDatabase& CProcWindowService::MappingRecord(uint8_t channel, uint32_t frame) {
  sProcWindowChannel& record = ChannelOf(channel);
  sProcWindowRectDatabase& d = Lookup(record, frame);
  if (record.historyOn) {
    ValidateData(channel, &d);
  }
  return d;
}

// An entry is replaced whole when either dimension of a crop is 0: a crop of 1920 x 0 at x = 8
// takes position and extent from the current settings. If those are empty as well, it stays empty.
void CProcWindowService::ValidateData(uint8_t channel, sProcWindowRectDatabase* d) {
  const sProcWindowRectDatabase& current = ChannelOf(channel).current;
  for (unsigned i = 0; i < kProcWindowCrops; ++i) {
    if (d->crops[i].width == 0 || d->crops[i].height == 0) {
      d->crops[i] = current.crops[i];
    }
  }
  for (unsigned i = 0; i < kProcWindowSizes; ++i) {
    if (!HasExtent(d->sizes[i])) {
      d->sizes[i] = current.sizes[i];
    }
  }
}

// Since it goes through MappingRecord, this query may also fill gaps in the frame's ring entry.
bool CProcWindowService::IsDomainAfterGdc(uint8_t channel, eProcWindowDomain domain, uint32_t frame,
                                          bool still) {
  return AfterGdc(MappingRecord(channel, frame), domain, still);
}

// Video and still have separate flags, so the same grid can lie behind the correction for one and
// not for the other. Where the flag is off, no grid counts as behind it.
bool CProcWindowService::AfterGdc(const sProcWindowRectDatabase& d, eProcWindowDomain domain,
                                  bool still) {
  if (!(still ? d.gdcAppliedStill : d.gdcAppliedVideo)) {
    return false;
  }
  const bool vision = d.visionPipe0Config == kVisionPipe0FromScaler0;
  switch (domain) {
    case PROC_WINDOW_DOMAIN_SCL0:
    case PROC_WINDOW_DOMAIN_SCL1:
    case PROC_WINDOW_DOMAIN_CAPTURE:
    case PROC_WINDOW_DOMAIN_SCL3:
    case PROC_WINDOW_DOMAIN_SCL4:
      return true;
    case PROC_WINDOW_DOMAIN_VISION_RES:
      // Needs both conditions: the PDE stage placed behind the vision resize, and the vision pipe
      // fed from scaler 0. The grids below depend on the second alone.
      return d.pdePipelineConfig == kPdeBehindVisionResize && vision;
    case PROC_WINDOW_DOMAIN_PDE:
    case PROC_WINDOW_DOMAIN_VISION_RAW_RESIZE:
    case PROC_WINDOW_DOMAIN_VISION_RAW_RESIZE2:
      return vision;
    // Grids not listed count as lying before the correction, so a new domain behind it needs its
    // own case here.
    default:
      return false;
  }
}

}  // namespace irisk
