// One frame of the stabilisation: the strength of the smoothing, adapted to how the device
// moves, and the corrections that it leaves.
#include <algorithm>
#include <cmath>

#include "base/arithmetic.h"
#include "irisk/records/GVSProcess.h"

namespace irisk {
namespace {

// Angles (radians, scaled by the frame rate) below which the device counts as held still.
constexpr float kFastStillAngle = 0.00447213968f;
constexpr float kSmoothStillAngle = 0.01095450592f;
constexpr float kStillestAngle = 0.00019999999f;
// Mean image displacement (pixels per frame) from which ten frames count as a pan.
constexpr float kPanningSpeed = 0.75f;
constexpr float kFastFollowing = 0.05f;

double Acos(double cosine) { return std::acos(std::min(1.0, cosine)); }

void CopyRows(sQuaternion* to, const sQuaternion* from, int rows) {
  std::copy(from, from + std::clamp(rows, 0, kGVSRowSlots), to);
}

struct StrengthLimits {
  float upper;
  float lower;
  float stepUp;
  float stepDown;
};

StrengthLimits AdaptiveLimits(sGVSStorageCore* core) {
  const double ratio = core->frameRateRatio;
  if (!core->adaptive) {
    return {core->baseStrength, core->baseStrength, 0.0f, 0.0f};
  }
  StrengthLimits l;
  l.upper = static_cast<float>(std::min(0.999, 0.945 + 0.005 * ratio));
  l.lower = static_cast<float>(std::min(0.999, 0.7808 + 0.0192 * ratio));
  l.stepUp = static_cast<float>((l.upper - l.lower) / (30 * ratio));
  l.stepDown = static_cast<float>((l.upper - l.lower) / (10 * ratio));
  core->upperStrength = l.upper;
  if (core->steadyCount == 0) {
    core->strengthCeiling = l.lower;
    core->appliedStrength = l.lower;
  }
  return l;
}

struct Motion {
  double aFast;  // how far the device moved from the fast-following orientation
  double aSlow;  // and from the smoothed one
  float first;   // the mean image displacement against the fast orientation, pixels
  float second;
};

Motion MeasureMotion(const sGVSStorageCore* core, const sGVSPicInData* picIn) {
  const int rows = std::clamp(core->transform.rows, 1, kGVSMaxRows);
  double cSlow = 1.0, cFast = 1.0, first = 0.0, second = 0.0;
  for (int k = 0; k < rows; ++k) {
    const sQuaternion& current = picIn->rowOrientations[k];
    cSlow =
        std::min(cSlow, std::fabs(GVSMultiplyByInverseOfQuaternion(current, core->smoothed[k]).w));
    sQuaternion e = GVSMultiplyByInverseOfQuaternion(current, core->fast[k]);
    cFast = std::min(cFast, std::fabs(e.w));
    if (core->axisFlip) {
      e.x = -e.x;
      e.z = -e.z;
    }
    const double den = 1 - 2 * e.y * e.y - 2 * e.x * e.x;
    if (std::fabs(den) >= 1e-8) {
      first += picIn->focalLength * (2 * e.y * e.z - 2 * e.w * e.x) / den;
      second += picIn->focalLength * (2 * e.w * e.y + 2 * e.x * e.z) / den;
    }
  }
  const double ratio = core->frameRateRatio;
  return {Acos(cFast) * ratio, Acos(cSlow) * std::sqrt(ratio), static_cast<float>(first / rows),
          static_cast<float>(second / rows)};
}

// The mean of ten values when all have one sign (0 counts as positive) and it reaches the
// panning speed; else 0.
float PanningMean(const float (&values)[10]) {
  bool positive = false, negative = false;
  float sum = 0.0f;
  for (float value : values) {
    (value < 0.0f ? negative : positive) = true;
    sum += value;
  }
  const float mean = std::fabs(sum) / 10.0f;
  return !(positive && negative) && mean >= kPanningSpeed ? mean : 0.0f;
}

void UpdateCeiling(sGVSStorageCore* core, const Motion& motion, const StrengthLimits& l) {
  core->fastStill = motion.aFast <= kFastStillAngle;
  core->smoothStill = motion.aSlow <= kSmoothStillAngle;
  core->displacementRing[core->displacementIndex] = {motion.first, motion.second};
  core->displacementCount = std::min(core->displacementCount + 1, 10);
  core->steadyRing[core->steadyIndex] = core->fastStill && core->smoothStill;
  core->steadyCount = std::min(core->steadyCount + 1, 60);
  core->steady = std::all_of(core->steadyRing, core->steadyRing + core->steadyCount,
                             [](uint8_t still) { return still != 0; });
  float& s = core->strengthCeiling;
  if (core->displacementCount == 10) {
    float firsts[10], seconds[10];
    for (int i = 0; i < 10; ++i) {
      firsts[i] = core->displacementRing[i].first;
      seconds[i] = core->displacementRing[i].second;
    }
    // A steady pan lowers the ceiling with the cube of its speed, so that the view follows it.
    const float g = std::max(PanningMean(firsts), PanningMean(seconds));
    core->panning = g > 0.0f;
    if (core->steady && core->panning) {
      const float speed = std::min(1.0f, g / core->panningNormaliser);
      s = std::max(l.lower, s - l.stepDown * speed * speed * speed);
    } else if (core->steady) {
      s = std::min(l.upper, s + l.stepUp);
    } else {
      s = std::max(l.lower, s - l.stepDown);
    }
  } else if (!core->steady) {
    s = std::max(l.lower, s - l.stepDown);
  } else {
    s = std::min(l.upper, s + l.stepUp);
  }
  core->displacementIndex = (core->displacementIndex + 1) % 10;
  core->steadyIndex = (core->steadyIndex + 1) % 60;
}

// The applied strength follows the ceiling up quickly when the device moves, and sinks slowly
// towards the floor while it is held quite still.
void UpdateAppliedStrength(sGVSStorageCore* core, const Motion& motion) {
  const double ratio = core->frameRateRatio;
  const float s = core->adaptive ? core->strengthCeiling : core->baseStrength;
  float& r = core->appliedStrength;
  if (motion.aFast >= core->stillThreshold) {
    core->stillCounter = 0;
    core->strengthStep = static_cast<float>(0.005 / ratio);
    r = static_cast<float>(std::min<double>(s, r + 0.08 / ratio));
    return;
  }
  if (core->stillCounter < std::max(1, base::SaturatingCast<int>(std::round(ratio)))) {
    r = std::min(r, s);
  } else if (motion.aFast < kStillestAngle) {
    core->strengthStep = std::min(1.0f, 1.3f * core->strengthStep);
    r = static_cast<float>(std::max<double>(core->strengthFloor, r - core->strengthStep / ratio));
  }
  ++core->stillCounter;
}

// The strength of this frame: the applied one, less where a row's correction would exceed the
// largest that one frame may make.
float FrameStrength(const sGVSStorageCore* core, const sGVSPicInData* picIn) {
  float d = core->appliedStrength;
  for (int k = 0; k < std::clamp(core->transform.rows, 0, kGVSMaxRows); ++k) {
    const double w =
        std::fabs(GVSMultiplyByInverseOfQuaternion(core->smoothed[k], picIn->rowOrientations[k]).w);
    if (w < core->maxCorrectionCos) {
      d = std::min(d, static_cast<float>(Acos(core->maxCorrectionCos) / (2 * Acos(w))));
    }
  }
  return d;
}

void CorrectRows(sGVSStorageCore* core, sGVSPicInData* picIn) {
  sTransformContext& c = core->transform;
  const int rows = std::clamp(c.rows, 0, kGVSMaxRows);
  for (int k = 0; k < rows; ++k) {
    const sQuaternion current = picIn->rowOrientations[k];
    core->smoothed[k] =
        GVSInterpolateQuaternionsByAngle(current, core->smoothed[k], core->frameStrength, 0.0);
    core->fast[k] = GVSInterpolateQuaternionsByAngle(current, core->fast[k], kFastFollowing, 0.0);
    core->correction[k] = GVSMultiplyByInverseOfQuaternion(core->smoothed[k], current);
    picIn->rowOrientations[k] = core->correction[k];
    GVSComputeTransformFromCameraMotion(core->correction[k], core, picIn,
                                        core->hallEnable ? &picIn->lensPosition[k].x : nullptr,
                                        core->rowTransform[k]);
    if (!c.limitEnable) {
      continue;
    }
    float v = 1.0f;
    const bool dropPerspective = c.mode != 1 && c.mode != 5;
    if (GVSFindBestPerspectiveTransform(core->rowTransform[k], picIn->width, picIn->height,
                                        picIn->extraMarginX + core->marginX,
                                        picIn->extraMarginY + core->marginY, &c.validInput,
                                        dropPerspective, picIn->zoom, &v) != 0) {
      c.bypass = 1;
    } else {
      c.blend = std::min(c.blend, v);
    }
  }
}

void LimitZoomAndTiming(sGVSStorageCore* core, sGVSPicInData* picIn) {
  const sTransformContext& c = core->transform;
  float& zoom = picIn->zoom;
  if (zoom > 0.0f && zoom < 1.0f) {
    // A zoom out may not show more than the margins leave.
    zoom = std::max({zoom, (c.width - 1 - 2 * core->marginX) / (c.width - 2.5f),
                     (c.height - 1 - 2 * core->marginY) / (c.height - 2.5f)});
  }
  if (zoom > 0.0f) {
    // Only the middle 1/zoom of the rows is used: it starts later and takes less time.
    picIn->frameTime += picIn->readout * (1 - 1 / zoom) / 2;
    picIn->readout = picIn->readout / zoom;
  }
}

void AppendMotion(sGVSStorageCore* core, const sGVSPicInData* picIn) {
  sMotionDataContext& ring = core->motion;
  for (int i = 0; i < picIn->motionCount && i < kGVSMaxMotionSamples; ++i) {
    ring.time[ring.writeIndex] = picIn->motion[i].time;
    ring.orientation[ring.writeIndex] = picIn->motion[i].orientation;
    ring.writeIndex = (ring.writeIndex + 1) % kGVSRingEntries;
  }
}

}  // namespace

int GVSProcessOneFrame(sGVSStorageCore* core, sGVSPicInData* picIn, float* matrices) {
  sTransformContext& c = core->transform;
  ++core->frameCounter;
  LimitZoomAndTiming(core, picIn);
  AppendMotion(core, picIn);
  GVSAddRawHallDataIntoRing(core, picIn);
  GVSUpdateCaptureTimes(core, picIn);

  c.bypass = !core->motion.found || core->bypassWhenEnabled;
  const double interval = picIn->frameTime - core->previousFrameTime;
  core->frameRateRatio = interval > 0 ? (1.0 / 30) / interval : 1.0;
  core->previousFrameTime = picIn->frameTime;

  const int rows = c.rows;
  if (core->reset) {
    // The first frame: nothing to smooth against yet, so the plain zoom, and the histories start
    // from here.
    core->reset = 0;
    for (int k = 0; k < kGVSRowSlots; ++k) {
      std::copy(kMatrixIdentity, kMatrixIdentity + 9, core->rowTransform[k]);
      core->correction[k] = kQuaternionIdentity;
    }
    c.bypass = 1;
    GVSComputeTransformFromCameraMotion(core->correction[0], core, picIn, nullptr,
                                        core->rowTransform[0]);
    GVSComputeTransforms(&c, core->correction, matrices, core, picIn);
    CopyRows(core->smoothed, picIn->rowOrientations, rows);
    CopyRows(core->fast, picIn->rowOrientations, rows);
    return 0;
  }
  if (core->motion.found != core->previousFound) {
    core->previousFound = core->motion.found;
    if (core->motion.found) {
      CopyRows(core->smoothed, picIn->rowOrientations, rows);
      CopyRows(core->fast, picIn->rowOrientations, rows);
    }
  }
  if (core->motion.found) {
    const StrengthLimits limits = AdaptiveLimits(core);
    const Motion motion = MeasureMotion(core, picIn);
    if (core->adaptive) {
      UpdateCeiling(core, motion, limits);
    }
    UpdateAppliedStrength(core, motion);
    core->frameStrength = FrameStrength(core, picIn);
    c.blend = 1.0f;
    CorrectRows(core, picIn);
  }
  GVSComputeTransforms(&c, core->correction, matrices, core, picIn);
  return 0;
}

}  // namespace irisk
