/*
 * Turns the luma histogram of a low-resolution motion run into a mean and deviation per slot, then
 * compares a frame's slot with those of its references to choose luma weights.
 * derive_async_wp_params has to fill the current slot and the reference slots before
 * computeWeights reads them. computeWeights leaves weights, offsets and flags in the prediction
 * table, and finalizeWeightsSEs turns the flagged entries into header differences, so it comes
 * last. The log2 denominators in the table are inputs to all of these steps and must be set
 * beforehand.
 */
#include "vexo/analysis/CWeightedPrediction.h"

#include <algorithm>
#include <cmath>

#include "base/arithmetic.h"
#include "vexo/dpb/frame_records.h"
#include "vexo/registers/motion.h"
#include "vrm/log/report.h"

namespace vexo {
namespace {

using sLumaStats = CWeightedPrediction::sLumaStats;

constexpr int32_t kMaxWeight = 127;
constexpr int32_t kListEntries = 16;
constexpr int32_t WpOffsetHalfRangeC = 128;

struct sWeighting {
  int32_t weight;
  int32_t offset;
};

int32_t Unit(uint32_t log2Denominator) { return base::ShiftLeft(1, log2Denominator); }

int32_t Round(double value) { return base::SaturatingCast<int32_t>(value + 0.5); }

/// The mean of `value(bin)` over the first `bins` of the histogram.
double Expectation(const uint32_t* histogram, uint32_t bins, auto value) {
  double sum = 0;
  double count = 0;
  for (uint32_t bin = 0; bin < bins; ++bin) {
    sum += value(bin) * histogram[bin];
    count += histogram[bin];
  }
  // An empty histogram yields 0 rather than a division by zero; its deviation is then 0 too, which
  // MatchMoments treats as a flat picture.
  return count != 0 ? sum / count : 0;
}

/// The weight and offset that give the reference the current frame's spread and mean.
sWeighting MatchMoments(const sLumaStats& current, const sLumaStats& reference, int32_t unit) {
  // A flat reference has no spread to scale, so the offset alone makes up the difference in
  // brightness.
  if (!(reference.deviation > 0)) {
    return {unit, Round(current.mean - reference.mean)};
  }
  const int32_t ratio =
      reference.deviation < 1 ? unit : Round(current.deviation * unit / reference.deviation);
  // The search undoes the weight with a 14-bit inverse, which ends at about a sixteenth.
  const int32_t weight = ratio < 1 ? 0 : std::min(std::max(ratio, unit / 16), kMaxWeight);
  // Uses the limited weight, not the raw ratio, so the means still meet after clamping. With unit
  // 64, deviations 30 and 10 ask for 192 but get 127; means of 120 and 50 then give 120 - 99.2, an
  // offset of 21.
  return {weight, Round(current.mean - reference.mean * weight / unit)};
}

uint64_t Distance(const uint32_t* a, const uint32_t* b) {
  uint64_t sum = 0;
  for (uint32_t bin = 0; bin < kLumaHistogramBins; ++bin) {
    // Widened to 64 bits because the counts are unsigned and their difference may be negative.
    sum += std::abs(int64_t{a[bin]} - b[bin]);
  }
  return sum;
}

bool Helps(const sLumaStats& current, const sLumaStats& reference, sWeighting trial, int32_t unit) {
  uint32_t weighted[kLumaHistogramBins] = {};
  // Starts at half a unit so that the division rounds to nearest; adding the weight once per bin
  // keeps the numerator at bin * weight + unit / 2.
  int32_t numerator = unit / 2;
  for (uint32_t bin = 0; bin < kLumaHistogramBins; ++bin, numerator += trial.weight) {
    const int32_t target = trial.offset + numerator / unit;
    weighted[std::clamp<int32_t>(target, 0, kLumaHistogramBins - 1)] += reference.histogram[bin];
  }
  return Distance(weighted, current.histogram) <= Distance(reference.histogram, current.histogram);
}

void FinalizeChroma(VEXO_PRED_WEIGHT_TABLE* wp, eList list, int32_t entry) {
  auto& deltaOffsets = list == kList0 ? wp->delta_chroma_offset_l0 : wp->delta_chroma_offset_l1;
  for (uint32_t component = 0; component < 2; ++component) {
    const int32_t weight = wp->chroma_weight[list][entry][component];
    int16_t& offset = wp->chroma_offset[list][entry][component];
    // Needs the chroma denominator to be final, as does the neutral offset below.
    wp->delta_chroma_weight[list][entry][component] = weight - Unit(wp->chroma_log2_weight_denom);

    // The header carries the offset less the one that keeps grey grey.
    const int32_t neutral =
        WpOffsetHalfRangeC - ((WpOffsetHalfRangeC * weight) >> wp->chroma_log2_weight_denom);
    // With weight 32 and denominator 6 the neutral offset is 128 - 64 = 64, so an offset of 70 is
    // sent as 6. The stored offset is then rebuilt from the clamped difference, so that it equals
    // what a decoder derives.
    const int32_t delta =
        std::clamp(offset - neutral, -4 * WpOffsetHalfRangeC, 4 * WpOffsetHalfRangeC - 1);
    deltaOffsets[entry][component] = delta;
    offset = std::clamp(delta + neutral, -WpOffsetHalfRangeC, WpOffsetHalfRangeC - 1);
  }
}

/// Calls `visit` with the list and number of each active reference.
void ForEachReference(int32_t lastL0, int32_t lastL1, auto visit) {
  for (const eList list : {kList0, kList1}) {
    // The limit is inclusive, so -1 skips the list altogether.
    const int32_t last = list == kList0 ? lastL0 : lastL1;
    VRM_ASSERT(last < kListEntries);
    for (int32_t entry = 0; entry <= last; ++entry) {
      visit(list, entry);
    }
  }
}

}  // namespace

const sLumaStats& CWeightedPrediction::Stats(uint32_t slot) const {
  VRM_ASSERT(slot < kSlots);
  return slots_[slot];
}

double CWeightedPrediction::derive_async_wp_params(const LowResMeStats& stats, uint32_t slot,
                                                   uint32_t bitDepth) {
  VRM_ASSERT(bitDepth == 8 || bitDepth == 10);
  VRM_ASSERT(slot < kSlots);
  sLumaStats& luma = slots_[slot];
  const uint32_t extraBits = bitDepth - 8;
  const uint32_t bins = kLumaHistogramBins << extraBits;
  for (uint32_t bin = 0; bin < bins; ++bin) {
    // 10-bit video has four bins per hardware counter: bins 40 to 43 all repeat counter 10. The
    // repetition cancels out in the mean, which divides by the sum of the same bins.
    luma.histogram[bin] = reg::lrme::kBinCount.Get(stats.HistBinCount[bin >> extraBits]);
  }
  luma.mean = Expectation(luma.histogram, bins, [](double bin) { return bin; });
  luma.deviation = Expectation(luma.histogram, kLumaHistogramBins,
                               [&](double bin) { return std::fabs(bin - luma.mean); });
  return luma.deviation;
}

double CWeightedPrediction::computeWeights(uint32_t bitDepth, bool unscaledOffsets,
                                           const uint32_t* refSlots, uint32_t slot,
                                           VEXO_PRED_WEIGHT_TABLE* wp, int32_t lastL0,
                                           int32_t lastL1, SliceType sliceType) const {
  VRM_ASSERT(wp->luma_log2_weight_denom <= 7);
  const int32_t unit = Unit(wp->luma_log2_weight_denom);
  // Header offsets count in 8-bit steps unless the caller asks for unscaled ones, so a 10-bit
  // offset loses its two low bits.
  const int32_t offsetShift = !unscaledOffsets && bitDepth == 10 ? 2 : 0;
  const sLumaStats& current = Stats(slot);

  ForEachReference(lastL0, sliceType == kSliceB ? lastL1 : -1, [&](eList list, int32_t entry) {
    const uint32_t position = list == kList0 ? std::min<uint32_t>(entry, kFirstL1) : +kFirstL1;
    const sLumaStats& reference = Stats(refSlots[position]);
    sWeighting chosen = MatchMoments(current, reference, unit);
    // Cleared before the trial, so that Helps judges the offset at the precision the header can
    // carry: 13 becomes 12, sent as 3, and -5 becomes -8, sent as -2.
    chosen.offset &= ~((1 << offsetShift) - 1);
    // The identity needs no trial. A weighting that fails it falls back to the identity, which
    // leaves the flag below clear.
    if ((chosen.weight != unit || chosen.offset != 0) && !Helps(current, reference, chosen, unit)) {
      chosen = {unit, 0};
    }
    const int32_t offset = std::clamp(chosen.offset >> offsetShift, -128, 127);
    // At denominator 7 a weight of 1 is 128 and is stored as 127. The flag therefore tests the
    // chosen weight, not the stored one, or such an entry would count as weighted.
    wp->luma_weight[list][entry] = std::min(chosen.weight, kMaxWeight);
    wp->luma_offset[list][entry] = offset;
    wp->luma_weight_flag[list][entry] = offset != 0 || chosen.weight != unit;
    wp->chroma_weight_flag[list][entry] = 0;
  });
  return unit;
}

void CWeightedPrediction::initWeights(VEXO_PRED_WEIGHT_TABLE* wp, int32_t lastL0, int32_t lastL1) {
  // Raising the limits to 1 covers entries 0 and 1 even when a list is shorter or, at -1, empty.
  ForEachReference(std::max(lastL0, 1), std::max(lastL1, 1), [wp](eList list, int32_t entry) {
    wp->luma_weight[list][entry] = std::min(Unit(wp->luma_log2_weight_denom), kMaxWeight);
    wp->luma_offset[list][entry] = 0;
    wp->luma_weight_flag[list][entry] = 0;
    std::ranges::fill(wp->chroma_weight[list][entry],
                      std::min(Unit(wp->chroma_log2_weight_denom), kMaxWeight));
    std::ranges::fill(wp->chroma_offset[list][entry], 0);
    wp->chroma_weight_flag[list][entry] = 0;
  });
}

void CWeightedPrediction::finalizeWeightsSEs(HEVC_SLICE_HEADER_PARAMS* slice) {
  VEXO_PRED_WEIGHT_TABLE* const wp = &slice->wp;
  VRM_ASSERT(wp->luma_log2_weight_denom <= 7);
  VRM_ASSERT(wp->chroma_log2_weight_denom <= 7);
  wp->delta_chroma_log2_weight_denom = wp->chroma_log2_weight_denom - wp->luma_log2_weight_denom;

  const int32_t lastL1 = slice->slice_type == kSliceB ? slice->num_ref_idx_l1_active_minus1 : -1;
  ForEachReference(slice->num_ref_idx_l0_active_minus1, lastL1, [wp](eList list, int32_t entry) {
    // Entries without a flag keep whatever differences they held.
    if (wp->luma_weight_flag[list][entry]) {
      wp->delta_luma_weight[list][entry] =
          wp->luma_weight[list][entry] - Unit(wp->luma_log2_weight_denom);
    }
    if (wp->chroma_weight_flag[list][entry]) {
      FinalizeChroma(wp, list, entry);
    }
  });
}

}  // namespace vexo
