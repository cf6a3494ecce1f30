// The statistics that a run of the low-resolution motion estimator leaves in its registers.
#pragma once

#include <cstdint>

namespace vexo {

inline constexpr uint32_t kLumaHistogramBins = 256;
inline constexpr uint32_t kMotionHistograms = 2;  // only the first two slots have one
inline constexpr uint32_t kMotionPeaks = 8;

/// Raw register words; reg::lrme names their fields.
struct LowResMeStats {
  uint32_t SadSumZero[4];
  uint32_t CostSum[4];
  uint32_t HistBinCount[kLumaHistogramBins];
  uint32_t BinWeightedMVHrzSum[kMotionHistograms];
  uint32_t BinWeightedMVVrtSum[kMotionHistograms];
  uint32_t ZeroMVBinCnt[kMotionHistograms];
  uint32_t MotionHistPeaks[kMotionHistograms][kMotionPeaks];
};

}  // namespace vexo
