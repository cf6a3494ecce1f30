// The step rules of an adaptive scan. Each keeps the last three samples of the focus curve, seen
// through two measures, and judges from their normalised slope and curvature whether the curve
// still rises steadily (the step grows), bends towards a peak (it shrinks) or has passed it.
//
// Divisions here are in floating point and unguarded: a zero position difference or score gives an
// infinite or undefined slope, which fails every comparison, so the rule takes the branch of a
// curve that is not near its peak.

#include <algorithm>
#include <cmath>

#include "irisk/focus/CAFAFE.h"

namespace irisk {

namespace {

constexpr double kBlurExtentLimit = 0.75;

/// Slope and curvature of three samples y0, y1, y2 (oldest first), normalised by the newest, at
/// positions d1 and d2 apart.
struct sShape {
  double slope;
  double curvature;
};

sShape ShapeOf(double y0, double y1, double y2, double d1, double d2) {
  const double r1 = y1 / y2;
  const double r0 = y0 / y2;
  return {((1.0 - r1) / d2 + (r1 - r0) / d1) * 0.5,
          1.0 / d2 + r0 / d1 - r1 * (d2 + d1) / (d2 * d1)};
}

template <typename T>
void Shift(T (&trace)[3], T value) {
  trace[0] = trace[1];
  trace[1] = trace[2];
  trace[2] = value;
}

}  // namespace

int16_t CAFAFE::StepPosition(int16_t index) const {
  if (oneShotState == kOneShotDirectionFinding) {
    return jitterPos[std::clamp<int16_t>(index, 0, 2)];
  }
  return static_cast<int16_t>(scanPos[std::clamp<int16_t>(index, 0, kFocusLastPosition)]);
}

// The shared part of both rules, for a curve neither unmeasured nor past its peak.
void CAFAFE::AdaptStep(int16_t* step, bool nearPeakNow, double slope) {
  const auto grow = [&] {
    *step = static_cast<int16_t>(std::min(*step + stepIncrement, int{maxStep}));
  };
  const auto shrink = [&] {
    *step = static_cast<int16_t>(std::max(*step - stepIncrement, int{minStep}));
  };
  bool holdTest = false;
  if (nearPeakNow) {
    shrink();
    slowingDown = 1;
    stepHoldCount = 0;
  } else if (slowingDown == 0) {
    if (slope >= 0) {
      grow();
      stepHoldCount = 0;
    } else if (slope < 0) {
      ++stepHoldCount;
      holdTest = true;
    }
  } else if (slope > 0) {
    shrink();
    stepHoldCount = 0;
  } else if (slope == 0) {
    grow();
    stepHoldCount = 0;
    slowingDown = 0;
  } else if (slope < 0) {
    shrink();
    ++stepHoldCount;
    holdTest = true;
  }
  if (holdTest && stepHoldCount >= stepHoldLimit) {
    // Falling for a while: back to the middle step.
    *step = midStep;
    slowingDown = 0;
  }
}

// Takes a frame's filter-2 and filter-3 scores, taken at `position`, into the three-sample focus
// trace and forms the normalised slopes and curvatures; on the first frame of a trace they are the
// previous ones too.
void CAFAFE::ShiftFocusTrace(uint64_t a, uint64_t b, int16_t position, bool first) {
  Shift(stepScoreA, a);
  Shift(stepScoreB, b);
  Shift(stepPos, position);
  stepScoreBNow = b;
  stepPosDiff[0] = static_cast<int16_t>(stepPos[2] - stepPos[1]);
  stepPosDiff[1] = static_cast<int16_t>(stepPos[1] - stepPos[0]);
  const double d2 = stepPosDiff[0];
  const double d1 = stepPosDiff[1];
  const auto shape = [&](const uint64_t(&t)[3]) {
    return ShapeOf(static_cast<double>(t[0]), static_cast<double>(t[1]), static_cast<double>(t[2]),
                   d1, d2);
  };
  const sShape sa = shape(stepScoreA);
  const sShape sb = shape(stepScoreB);
  stepSlopeA[0] = sa.slope;
  stepCurvA[0] = sa.curvature;
  stepSlopeB[0] = sb.slope;
  stepCurvB[0] = sb.curvature;
  if (first) {
    stepSlopeA[1] = stepSlopeA[0];
    stepSlopeB[1] = stepSlopeB[0];
    stepCurvA[1] = stepCurvA[0];
    stepCurvB[1] = stepCurvB[0];
  }
}

// The next step from a curve read through filter 3 as `b` now and `previous` on the frame before.
void CAFAFE::FocusCurveStep(uint64_t b, uint64_t previous, bool passed, bool near) {
  if (b == 0 || previous == 0) {
    scanStep = maxStep;
    stepHoldCount = 0;
    slowingDown = 0;
  } else if (passed) {
    slowingDown = 0;
    scanStep = static_cast<int16_t>(std::min(scanStep + stepIncrement, int{maxStep}));
    ++stepHoldCount;
  } else {
    stepScoreBDelta = b - previous;
    AdaptStep(&scanStep, near, stepSlopeB[0]);
  }
}

void CAFAFE::GetStepSizeFromFocusCurve(int16_t index) {
  if (index < 0 || index >= static_cast<int16_t>(kFocusScanPositions)) {
    return;
  }
  const uint64_t b = filterScore.score[3][index];
  ShiftFocusTrace(filterScore.score[2][index], b, StepPosition(index), index == 0);
  if (index == 0) {
    stepScoreBPrev = stepScoreBMax = b;
  }
  nearPeak = (stepCurvA[0] < 0 || stepCurvB[0] < 0 || stepSlopeB[0] > stepSlopeA[0]) ? 1 : 0;
  peakPassed =
      ((stepSlopeA[0] < 0 && stepSlopeA[1] > 0) || (stepSlopeB[0] < 0 && stepSlopeB[1] > 0)) ? 1
                                                                                             : 0;
  FocusCurveStep(b, stepScoreBPrev, peakPassed != 0 && index > 2, nearPeak != 0 && index > 1);

  stepScoreBPrev = b;
  stepScoreBMax = std::max(stepScoreBMax, b);
  stepSlopeA[1] = stepSlopeA[0];
  stepSlopeB[1] = stepSlopeB[0];
  stepCurvA[1] = stepCurvA[0];
  stepCurvB[1] = stepCurvB[0];
}

// Takes a frame's blur-metric readings (sharpness S, L2, confidence C, extent E), taken at
// `position`, into the three-sample blur trace: the shapes of L2, S and E - C, the near-peak and
// peak-passed readings, and the line through E - C whose zero crossing predicts the focus.
void CAFAFE::ShiftBlurTrace(double sharp, double l2, double conf, double extent, int16_t position,
                            bool first) {
  sBlurMStepTrace& t = blurMTrace;
  blurMStepConstADbl = static_cast<double>(blurMStepConstA);
  blurMStepConstBDbl = static_cast<double>(blurMStepConstB);
  // The blur rule keeps a position trace of its own, so that running both rules on one frame does
  // not make its newest position difference 0.
  Shift(t.avgL2, l2);
  Shift(t.avgL1, sharp);
  Shift(t.extentMinusConf, extent - conf);
  Shift(t.pos, position);
  const double p0 = t.pos[0], p1 = t.pos[1], p2 = t.pos[2];
  const sShape sl = ShapeOf(t.avgL2[0], t.avgL2[1], t.avgL2[2], p1 - p0, p2 - p1);
  const sShape ss = ShapeOf(t.avgL1[0], t.avgL1[1], t.avgL1[2], p1 - p0, p2 - p1);
  const sShape sd =
      ShapeOf(t.extentMinusConf[0], t.extentMinusConf[1], t.extentMinusConf[2], p1 - p0, p2 - p1);
  stepSlopeA[0] = t.slopeL2[0] = sl.slope;
  stepCurvA[0] = t.curvL2[0] = sl.curvature;
  stepSlopeB[0] = t.slopeL1[0] = ss.slope;
  stepCurvB[0] = t.curvL1[0] = ss.curvature;
  t.slopeExtent[0] = sd.slope;
  t.curvExtent[0] = sd.curvature;
  t.sharpness[0] = sharp;
  t.blurExtent[0] = extent;
  t.blurConf[0] = conf;
  if (first) {
    KeepBlurTrace();
    t.maxSharpness = sharp;
  }
  t.blurNearPeak = (sl.curvature < 0 || ss.curvature < 0 || sl.slope < ss.slope) ? 1 : 0;
  t.blurPeakPassed = ((sl.slope < 0 && t.slopeL2[1] > 0) || (ss.slope < 0 && t.slopeL1[1] > 0) ||
                      (sd.slope > 0 && t.slopeExtent[1] < 0))
                         ? 1
                         : 0;

  // Where the extent-minus-confidence line crosses zero: the in-focus position it predicts.
  const double m = ((t.extentMinusConf[2] - t.extentMinusConf[1]) / (p2 - p1) +
                    (t.extentMinusConf[1] - t.extentMinusConf[0]) / (p1 - p0)) /
                   2.0;
  const double b = ((t.extentMinusConf[2] - m * p2) + (t.extentMinusConf[0] - m * p0) +
                    (t.extentMinusConf[1] - m * p1)) /
                   3.0;
  const double x0 = -b / m;
  t.fitSlope = m;
  t.fitIntercept = b;
  t.fitZeroCrossing = x0 > 0.0 ? std::min(x0, 255.0) : 0.0;
}

// The current shapes and readings of the blur trace become the previous ones.
void CAFAFE::KeepBlurTrace() {
  sBlurMStepTrace& t = blurMTrace;
  t.slopeL2[1] = stepSlopeA[1] = t.slopeL2[0];
  t.curvL2[1] = stepCurvA[1] = t.curvL2[0];
  t.slopeL1[1] = stepSlopeB[1] = t.slopeL1[0];
  t.curvL1[1] = stepCurvB[1] = t.curvL1[0];
  t.slopeExtent[1] = t.slopeExtent[0];
  t.curvExtent[1] = t.curvExtent[0];
  t.sharpness[1] = t.sharpness[0];
  t.blurExtent[1] = t.blurExtent[0];
  t.blurConf[1] = t.blurConf[0];
}

// The next blur-metric step from the trace, its readings of this frame against those of the
// previous one; `predict` lets the predicted zero crossing, at most `reach` away, pull the step.
void CAFAFE::BlurCurveStep(bool passed, bool near, bool predict, int reach) {
  sBlurMStepTrace& t = blurMTrace;
  const double sharp = t.sharpness[0];
  const double extent = t.blurExtent[0];
  const double conf = t.blurConf[0];
  const bool unmeasured = sharp <= 0 || t.sharpness[1] <= 0 || extent >= kBlurExtentLimit ||
                          t.blurExtent[1] >= kBlurExtentLimit || conf <= 0 || t.blurConf[1] <= 0;
  if (unmeasured) {
    blurMScanStep = maxStep;
    stepHoldCount = 0;
    slowingDown = 0;
  } else if (passed) {
    slowingDown = 0;
    blurMScanStep = static_cast<int16_t>(std::min(blurMScanStep + stepIncrement, int{maxStep}));
    ++stepHoldCount;
  } else {
    t.sharpnessDelta = sharp - t.sharpness[1];
    AdaptStep(&blurMScanStep, near, t.slopeL1[0]);
    blurMScanStep = std::clamp(blurMScanStep, minStep, std::max(minStep, maxStep));
  }

  // Close to the predicted crossing, the step aims half-way to it.
  const double crossing = t.fitZeroCrossing;
  const int16_t here = t.pos[2];
  const bool ahead =
      scanDirection > 0 ? static_cast<int>(crossing) > here : static_cast<int>(crossing) < here;
  if (conf >= 0 && predict && ahead) {
    const int delta = static_cast<int>(std::fabs(crossing - here));
    blurMScanStep =
        delta == 0 ? minStep : static_cast<int16_t>((blurMScanStep + std::min(delta, reach)) / 2);
  }

  KeepBlurTrace();
  t.maxSharpness = std::max(t.maxSharpness, sharp);
}

void CAFAFE::GetStepSizeFromBlurMSharpnessCurve(int16_t index) {
  const uint32_t k = 4u * static_cast<uint32_t>(std::max<int16_t>(index, 0)) + blurMObjectSource;
  if (index < 0 || blurMAvgL1 == nullptr || k >= kFocusBlurMAvgHistory) {
    return;
  }
  ShiftBlurTrace(blurMAvgL1[k], blurMAvgL2[k], blurMAvgConf[k], blurMAvgExtent[k],
                 StepPosition(index), index == 0);
  const sBlurMStepTrace& t = blurMTrace;
  BlurCurveStep(t.blurPeakPassed != 0 && index > 2, t.blurNearPeak != 0 && index >= 2, index > 3,
                2 * maxStep);
}

// The climb of peak tracking runs the same two rules on its own frames: the caller forms the
// trace and the readings of the curve's shape, and these take the step from them.
void CAFAFE::GetPeakTrackingStepSizeFromFocusCurve(int16_t) {
  stepScoreBNow = trackFilterScore[3];
  stepScoreBPrev = filterPreMeasurement[3];
  stepScoreBMax = filterPeakMeasurement[3];
  FocusCurveStep(stepScoreBNow, stepScoreBPrev, peakPassed != 0, nearPeak != 0);
}

void CAFAFE::GetPeakTrackingStepSizeFromBlurMSharpnessCurve(int16_t count) {
  // This frame's readings against the previous frame's.
  blurMTrace.sharpness[1] = prevBlurL1;
  blurMTrace.blurExtent[1] = prevBlurExtent;
  blurMTrace.blurConf[1] = prevBlurConf;
  BlurCurveStep(blurMTrace.blurPeakPassed != 0, blurMTrace.blurNearPeak != 0, count > 3, maxStep);
}

}  // namespace irisk
