// Weighted prediction for fades. The luma histogram of every frame is kept; a reference gets the
// weight and offset that give it the current frame's mean and spread, if that makes its histogram
// any more like the current one.
#pragma once

#include <cstdint>

#include "vexo/abi/hevc_headers.h"
#include "vexo/abi/types.h"
#include "vexo/analysis/LowResMeStats.h"

namespace vexo {

class CWeightedPrediction {
 public:
  static constexpr uint32_t kSlots = 16;
  static constexpr uint32_t kMaxBins = 1024;

  /// Where in `refSlots` the slots of the first two list-0 references and of list 1 are.
  enum { kFirstL0, kSecondL0, kFirstL1, kRefSlots };

  struct sLumaStats {
    uint32_t histogram[kMaxBins];  // 8-bit video uses the first 256 bins
    double mean;
    double deviation;  // the mean absolute one
  };

  /// Keeps the statistics of a frame in `slot`, and returns its deviation.
  double derive_async_wp_params(const LowResMeStats& stats, uint32_t slot, uint32_t bitDepth);

  /// Fills in the luma weights of the active references of the frame in `slot`. The counts are
  /// less one, as in the slice header. Returns the weight that means 1.
  double computeWeights(uint32_t bitDepth, bool unscaledOffsets, const uint32_t* refSlots,
                        uint32_t slot, VEXO_PRED_WEIGHT_TABLE* wp, int32_t lastL0, int32_t lastL1,
                        SliceType sliceType) const;

  /// Gives at least the first two entries of both lists a weight of 1 and no offset.
  static void initWeights(VEXO_PRED_WEIGHT_TABLE* wp, int32_t lastL0, int32_t lastL1);

  /// Derives the differences that the slice header carries from the weights and offsets.
  static void finalizeWeightsSEs(HEVC_SLICE_HEADER_PARAMS* slice);

  const sLumaStats& Stats(uint32_t slot) const;

 private:
  sLumaStats slots_[kSlots];
};

}  // namespace vexo
