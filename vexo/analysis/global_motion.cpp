#include "vexo/analysis/global_motion.h"

#include <algorithm>
#include <cstdlib>

#include "base/arithmetic.h"
#include "vexo/abi/types.h"
#include "vexo/registers/motion.h"

namespace vexo {
namespace {

using Peak = _globalMotionDetector_t::Peak;

constexpr uint32_t kClusteredPeaks = 5;

// The share of the picture that must move with the strongest peak. Less will do when the mean
// motion agrees with it.
constexpr double kDominantShare = 0.5;
constexpr double kConfirmedShare = 0.35;

/// One axis of the search window.
struct Axis {
  int32_t maxSteps;  // that the window may move
  int32_t reach;     // samples either way
};

struct Window {
  Axis y;
  Axis x;
};

Window WindowOf(uint32_t rangeMode) {
  switch (rangeMode) {
    case kSearch192x96:
    case kSearchGlobalMotion:
      return {{5, 96}, {11, 192}};
    case kSearch128x64:
      return {{3, 64}, {7, 128}};
    case kSearch64x32:
      return {{1, 32}, {3, 64}};
    case kSearch160x64:
      return {{3, 64}, {9, 160}};
    default:
      return {{-1, 0}, {-1, 0}};
  }
}

bool Adjacent(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
  return std::abs(x0 - x1) < 2 && std::abs(y0 - y1) < 2;
}

/// The strongest peak together with the runners-up that touch it.
Peak StrongestCluster(const _globalMotionDetector_t& detector) {
  Peak cluster = detector.peaks[0];
  for (uint32_t i = 1; i < kClusteredPeaks; ++i) {
    const Peak& peak = detector.peaks[i];
    if (Adjacent(peak.x, peak.y, cluster.x, cluster.y)) {
      cluster.count += peak.count;
    }
  }
  return cluster;
}

bool MovesThePicture(const _globalMotionDetector_t& detector, const Peak& cluster) {
  const int32_t rows = detector.height >> 5;
  const int32_t columns = detector.width >> 5;
  const int32_t blocks = rows * columns;
  const int32_t meanX = base::DivideOrZero(detector.horizontalSum, blocks);
  const int32_t meanY = base::DivideOrZero(detector.verticalSum, blocks);

  // Blocks that the motion has carried into the picture have nothing to match.
  const double matchable =
      blocks - ((std::abs(meanX) >> 2) * rows + (std::abs(meanY) >> 2) * columns);
  const double share =
      Adjacent(cluster.x, cluster.y, meanX, meanY) ? kConfirmedShare : kDominantShare;
  return cluster.count >= base::SaturatingCast<uint32_t>(share * matchable);
}

// The limits of the modes without a window cross, so std::clamp will not do for these two.

int16_t WindowSteps(int32_t motion, const Axis& axis) {
  return std::max(std::min((motion + 2) >> 2, axis.maxSteps), -axis.maxSteps);
}

int16_t Predictor(int32_t motion, int32_t steps, const Axis& axis, int32_t lowMargin,
                  int32_t highMargin) {
  const int32_t low = 16 * steps - axis.reach + lowMargin;
  const int32_t high = 16 * steps + axis.reach - highMargin;
  return 8 * motion < low ? low : std::min(8 * motion, high);
}

}  // namespace

void load_parameters(_globalMotionDetector_t* detector, const LowResMeStats& stats, uint32_t slot) {
  namespace lrme = reg::lrme;
  detector->horizontalSum = lrme::kHorizontalSumValue.GetSigned(stats.BinWeightedMVHrzSum[slot]);
  detector->verticalSum = lrme::kVerticalSumValue.GetSigned(stats.BinWeightedMVVrtSum[slot]);
  detector->zeroMotionCount = lrme::kZeroMotionCount.Get(stats.ZeroMVBinCnt[slot]);
  for (uint32_t i = 0; i < kMotionPeaks; ++i) {
    const uint32_t word = stats.MotionHistPeaks[slot][i];
    detector->peaks[i] = {static_cast<int16_t>(lrme::kPeakX.GetSigned(word)),
                          static_cast<int16_t>(lrme::kPeakY.GetSigned(word)),
                          lrme::kPeakCount.Get(word)};
  }
}

void get_global_mv_params(_globalMotionDetector_t* detector) {
  Peak motion = StrongestCluster(*detector);
  if (!MovesThePicture(*detector, motion)) {
    motion = {};
  }
  const Window window = WindowOf(detector->rangeMode);
  detector->windowY = WindowSteps(motion.y, window.y);
  detector->windowX = WindowSteps(motion.x, window.x);
  detector->predictorY = Predictor(motion.y, detector->windowY, window.y, 11, 10);
  detector->predictorX = Predictor(motion.x, detector->windowX, window.x, 14, 14);
}

}  // namespace vexo
