#include "irisk/attention/ux_feedback.h"

#include <bit>
#include <cmath>
#include <cstring>

#include "base/arithmetic.h"
#include "irisk/attention/ad_post_proc.h"
#include "irisk/attention/od_proc.h"
#include "irisk/faces/detector/fd_decoder.h"
#include "irisk/scene/kernels/bm_vector.h"
#include "vrm/log/report.h"

namespace irisk {
namespace {

/// The grid covers the box between this fraction from either edge: its middle 28.4 percent.
constexpr float kGridInset = std::bit_cast<float>(0x3EB73333u);  // 0.3578125
constexpr float kCloseMm = 200.0f;
constexpr float kTooFarMm = 600.0f;

/// The grid index of a sample position: rounded, negative positions on 0.
uint32_t GridIndex(float position) {
  return base::SaturatingCast<uint32_t>(std::round(position) < 0 ? 0.0f : std::round(position));
}

bool Inside(float v, float low, float high) { return v > low && v < high; }

/// The pose windows in which a face is turned away for the hint to tell the user to face the
/// camera: pitch `a`, yaw `b`, degrees, all bounds open.
bool PoseHint(float a, float b) {
  return (Inside(b, -50, 50) && (Inside(a, -70, -45) || Inside(a, 5, 20))) ||
         (Inside(a, -60, 20) && (Inside(b, -50, -25) || Inside(b, 25, 50)));
}

}  // namespace

bool FwDetectorUxFeedbackProc::start(const FwDetectorUxFeedbackProcConfig& config, bool single,
                                     SysPlatformId id) {
  if (!fwDetectorStartChecks(id, config.imageWidth, config.imageHeight)) {
    return false;
  }
  if (config.depthMax < config.depthMin) {
    VRM_LOG_ERROR("Invalid depth value range!\n");
    return false;
  }
  imageWidth = config.imageWidth;
  imageHeight = config.imageHeight;
  depthMin = config.depthMin;
  depthMax = config.depthMax;
  minValidFraction = config.minValidFraction;
  singleFrameMode = single;
  platform = id;
  heldDistance = -1.0f;
  heldStatus = 0;
  haveLastFace = 0;
  lastFaceTime = 0;
  distanceFilter.state = 0;
  lastDistanceTime = 0;
  lastStatusTime = 0;
  return true;
}

float FwDetectorUxFeedbackProc::computeDepthDistance(const FwDetectorBuffer& depth,
                                                     const sCIspFwDetectorFace& box) {
  const float sx = static_cast<float>(depth.width) / static_cast<float>(imageWidth);
  const float sy = static_cast<float>(depth.height) / static_cast<float>(imageHeight);
  const float x0 = sx * (box.x + kGridInset * box.width);
  const float colStep = sx * box.width * (1 - 2 * kGridInset) / (kUxGrid - 1);
  const float y0 = sy * (box.y + kGridInset * box.height);
  const float rowStep = sy * box.height * (1 - 2 * kGridInset) / (kUxGrid - 1);
  uint32_t n = 0;
  for (uint32_t i = 0; i < kUxGrid; ++i) {
    const uint32_t row = GridIndex(y0 + static_cast<float>(i) * rowStep);
    if (row >= depth.height) {
      continue;
    }
    const uint16_t* line = depth.Row<const uint16_t>(row);
    for (uint32_t j = 0; j < kUxGrid; ++j) {
      const uint32_t col = GridIndex(x0 + static_cast<float>(j) * colStep);
      if (col >= depth.width) {
        continue;
      }
      const uint16_t v = line[col] >> 3;  // the three low bits carry no distance
      if (v >= depthMin && v <= depthMax) {
        samples[n++] = v;
      }
    }
  }
  if (static_cast<float>(n) / static_cast<float>(kUxGrid * kUxGrid) < minValidFraction || n == 0) {
    return 0.0f;
  }
  bmHeapsort(samples, n, sizeof samples[0], FdDepthLess);
  if (n % 2 == 1) {
    return samples[n / 2];
  }
  return (static_cast<float>(samples[n / 2 - 1]) + static_cast<float>(samples[n / 2])) / 2;
}

bool FwDetectorUxFeedbackProc::process(const FwDetectorBuffer& depth, uint64_t depthTime,
                                       uint64_t now, uint32_t status,
                                       const sCIspFwDetectorFace& face,
                                       const sCIspFwDetectorOdResults& od,
                                       sCIspFwDetectorADResults& results) {
  sCIspFwDetectorUxFeedbackMetaData& meta = results.uxMeta;
  meta.singleFrameMode = singleFrameMode;
  meta.minValidFraction = minValidFraction;
  meta.distance = -1.0f;
  meta.depthTime = depthTime;
  meta.now = now;
  meta.depthStatus = status;
  sCIspFwDetectorUxFeedbackProcCheckpoint& cp = meta.checkpoint;
  cp.haveLastFace = haveLastFace;
  std::memcpy(cp.lastFace, lastFace, sizeof cp.lastFace);
  cp.lastFaceTime = lastFaceTime;
  cp.filterState = distanceFilter.state;
  cp.smoothed = distanceFilter.level;
  cp.trend = distanceFilter.trend;
  cp.heldDistance = heldDistance;
  cp.heldStatus = heldStatus;
  cp.lastDistanceTime = lastDistanceTime;
  cp.lastStatusTime = lastStatusTime;

  // Held values expire; in single-frame mode nothing is held at all.
  float d = heldDistance;
  uint32_t st = heldStatus;
  if (singleFrameMode) {
    d = heldDistance = -1.0f;
    st = heldStatus = 0;
  } else {
    if (d >= 0 && now - lastDistanceTime > kUxHoldTicks) {
      d = heldDistance = -1.0f;
    }
    if (st != 0 && now - lastStatusTime > kUxHoldTicks) {
      st = heldStatus = 0;
    }
  }
  if (status != 0) {
    st = heldStatus = status;
    lastStatusTime = now;
  }

  uint32_t& es = results.engagementStatus;
  if (face.selected != 0 && results.present != 0) {
    const bool haveDepth = depth.data != nullptr && depth.width != 0 && depth.height != 0 &&
                           now - depthTime <= kUxDepthAgeTicks;
    if (haveDepth) {
      d = computeDepthDistance(depth, face);
      if (d > 0 && !singleFrameMode) {
        d = smoothDistance(d, depthTime, face);
      }
      heldDistance = d;
      lastDistanceTime = now;
      meta.distance = d;
      if (heldStatus == kFpdStatusOther) {
        es |= kEngageDepthStatusHeld;
      }
    } else if (st == kFpdStatusOther) {
      es |= kEngageDepthStatusHeld;
    }
  } else {
    haveLastFace = 0;
    lastFaceTime = 0;
    distanceFilter.state = 0;
    if (st == kFpdStatusOther) {
      es |= kEngageDepthStatusHeld;
    }
  }
  if (d == 0.0f) {
    es |= kEngage3DObs;  // the face's depth could not be measured
  }
  if (face.selected == 0 && od.detected != 0) {
    es |= kEngageCamObs;
  }
  if ((es & (kEngageDepthStatusHeld | kEngage3DObs)) != 0) {
    results.engaged = 0;
  }
  results.uxStatus = pickHint(d, face, od, results);
  return true;
}

float FwDetectorUxFeedbackProc::smoothDistance(float d, uint64_t depthTime,
                                               const sCIspFwDetectorFace& face) {
  bool restart = false;
  if (haveLastFace) {
    sCIspFwDetectorFace last{};
    std::memcpy(&last, lastFace, sizeof lastFace);
    const float dx = std::fabs((last.x + last.width / 2) - (face.x + face.width / 2));
    const float dy = std::fabs((last.y + last.height / 2) - (face.y + face.height / 2));
    restart = depthTime - lastFaceTime > kUxDepthAgeTicks ||
              dx > (last.width + face.width) / 1.5f || dy > (last.height + face.height) / 2;
  }
  if (restart) {
    distanceFilter.state = 0;
  }
  d = distanceFilter.filter(d);
  std::memcpy(lastFace, &face, sizeof lastFace);
  lastFaceTime = depthTime;
  haveLastFace = 1;
  return d;
}

uint32_t FwDetectorUxFeedbackProc::pickHint(float d, const sCIspFwDetectorFace& face,
                                            const sCIspFwDetectorOdResults& od,
                                            const sCIspFwDetectorADResults& results) {
  const uint32_t es = results.engagementStatus;
  const bool close = d > 0 && d < kCloseMm;
  if ((es & (kEngage3DObs | kEngageDepthStatusHeld)) != 0) {
    return kUxCameraObstructed;
  }
  if (face.selected == 0) {
    return od.detected != 0 ? kUxCameraObstructed : close ? kUxClose : kUxNone;
  }
  if (close) {
    return kUxClose;
  }
  if (face.z > kTooFarMm) {
    return kUxTooFar;
  }
  if ((es & (kEngageClose | kEngageTooFar | kEngagePoseOfR)) == 0 &&
      (results.loStatus & kLoLowerFaceOccluded) != 0) {
    return kUxLowerFaceOccluded;
  }
  if (results.eyesClosed != 0 || (es & kEngagePoseOfR) == 0) {
    return kUxNone;
  }
  return PoseHint(face.pose[0], face.pose[1]) ? kUxPose : kUxNone;
}

}  // namespace irisk
