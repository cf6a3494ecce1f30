// Global motion from the low-resolution motion histogram, and the weights that make a reference
// look like the current picture, judged by pictures whose answer is known.

#include <gtest/gtest.h>

#include <initializer_list>
#include <utility>

#include "vexo/analysis/CWeightedPrediction.h"
#include "vexo/analysis/global_motion.h"
#include "vexo/dpb/frame_records.h"

namespace vexo {
namespace {

struct Peak {
  int32_t x, y;
  uint32_t count;
};

/// A 320 x 320 picture: 100 blocks of 32 x 32, none of them moved in from outside.
_globalMotionDetector_t Detector(uint32_t rangeMode, std::initializer_list<Peak> peaks) {
  LowResMeStats stats{};
  uint32_t i = 0;
  for (const Peak& peak : peaks) {
    stats.MotionHistPeaks[0][i++] = (static_cast<uint32_t>(peak.x) & 0x7F) |
                                    (static_cast<uint32_t>(peak.y) & 0x3F) << 8 | peak.count << 16;
  }
  _globalMotionDetector_t detector{};
  detector.width = detector.height = 320;
  detector.rangeMode = rangeMode;
  load_parameters(&detector, stats, 0);
  return detector;
}

TEST(GlobalMotion, ThePeakTogetherWithItsNeighboursMustMoveHalfThePicture) {
  // Half of the 100 blocks have to follow the strongest peak; its neighbours count with it, but
  // a peak two steps away does not.
  struct Case {
    uint32_t lastNeighbour;
    bool follows;
  };
  for (const Case& c : {Case{9, false}, Case{10, true}}) {
    _globalMotionDetector_t detector =
        Detector(0, {{4, -2, 20}, {5, -2, 10}, {4, -1, 10}, {9, 9, 40}, {3, -3, c.lastNeighbour}});
    get_global_mv_params(&detector);
    // A window one step of 16 to the right; the vectors in quarter samples of the full picture.
    using Vector = std::pair<int32_t, int32_t>;
    const Vector expected[] = {{0, 0}, {1, 0}};
    const Vector vectors[] = {{0, 0}, {32, -16}};
    EXPECT_EQ(Vector(detector.windowX, detector.windowY), expected[c.follows]) << c.lastNeighbour;
    EXPECT_EQ(Vector(detector.predictorX, detector.predictorY), vectors[c.follows])
        << c.lastNeighbour;
  }
}

TEST(GlobalMotion, TheWindowAndThePredictorStayInsideTheSearchRange) {
  struct Case {
    uint32_t rangeMode;
    int32_t x, y;
    int32_t windowX, windowY, predictorX, predictorY;
  };
  for (const Case& c : {
           // 64 x 32: the window moves at most 3 steps across and 1 down; the vector ends 14
           // and 10 quarter samples inside what the moved window reaches.
           Case{2, 40, 0, 3, 0, 98, 0},
           Case{2, -40, 20, -3, 1, -98, 38},
           Case{0, 40, 20, 10, 5, 320, 160},
           Case{1, 60, -30, 7, -3, 226, -101},
       }) {
    _globalMotionDetector_t detector = Detector(c.rangeMode, {{c.x, c.y, 100}});
    get_global_mv_params(&detector);
    EXPECT_EQ(detector.windowX, c.windowX) << c.rangeMode << " " << c.x;
    EXPECT_EQ(detector.windowY, c.windowY) << c.rangeMode << " " << c.x;
    EXPECT_EQ(detector.predictorX, c.predictorX) << c.rangeMode << " " << c.x;
    EXPECT_EQ(detector.predictorY, c.predictorY) << c.rangeMode << " " << c.x;
  }
}

/// A luma histogram of the given bins, each holding `count` samples.
LowResMeStats Histogram(std::initializer_list<uint32_t> bins, uint32_t count = 1000) {
  LowResMeStats stats{};
  for (const uint32_t bin : bins) {
    stats.HistBinCount[bin] = count;
  }
  return stats;
}

struct Weighting {
  int32_t weight, offset;
  bool flagged;
};

/// The weight of a reference in slot 1 for the current picture in slot 0.
Weighting WeighReference(const LowResMeStats& current, const LowResMeStats& reference,
                         uint8_t log2Denominator) {
  static CWeightedPrediction prediction;
  prediction.derive_async_wp_params(current, 0, 8);
  prediction.derive_async_wp_params(reference, 1, 8);
  VEXO_PRED_WEIGHT_TABLE wp{};
  wp.luma_log2_weight_denom = log2Denominator;
  const uint32_t refSlots[] = {1, 1, 1};
  EXPECT_EQ(prediction.computeWeights(8, false, refSlots, 0, &wp, 0, -1, kSliceP),
            1 << log2Denominator);
  return {wp.luma_weight[kList0][0], wp.luma_offset[kList0][0],
          wp.luma_weight_flag[kList0][0] != 0};
}

TEST(WeightedPrediction, AFadeGetsTheWeightAndOffsetThatUndoIt) {
  struct Case {
    const char* name;
    LowResMeStats current, reference;
    uint8_t log2Denominator;
    Weighting expected;
  };
  const Case cases[] = {
      {"the same picture", Histogram({40, 90, 200}), Histogram({40, 90, 200}), 6, {64, 0, false}},
      {"brighter by 20", Histogram({60, 110, 220}), Histogram({40, 90, 200}), 6, {64, 20, true}},
      // Contrast falls to a 28th around the same mean: the weight of 5 / 128 that this asks for
      // is raised to the least that the hardware applies.
      {"contrast gone", Histogram({123, 132}), Histogram({0, 255}), 7, {8, 120, true}},
  };
  for (const Case& c : cases) {
    const Weighting weighting = WeighReference(c.current, c.reference, c.log2Denominator);
    EXPECT_EQ(weighting.weight, c.expected.weight) << c.name;
    EXPECT_EQ(weighting.offset, c.expected.offset) << c.name;
    EXPECT_EQ(weighting.flagged, c.expected.flagged) << c.name;
  }
}

TEST(WeightedPrediction, TheSliceHeaderCarriesChromaOffsetsRelativeToTheNeutralOne) {
  struct Case {
    int8_t weight;
    uint8_t log2Denominator;
    int16_t offset;
    int16_t delta, rewritten;
  };
  for (const Case& c : {
           Case{64, 6, 0, 0, 0},        // a weight of 1 keeps grey where it was
           Case{32, 6, 10, -54, 10},    // half the weight: the offset less 64
           Case{127, 0, 0, 511, -128},  // beyond what the header can carry, on both sides
       }) {
    HEVC_SLICE_HEADER_PARAMS slice{};
    slice.slice_type = kSliceP;
    slice.num_ref_idx_l0_active_minus1 = 0;
    VEXO_PRED_WEIGHT_TABLE& wp = slice.wp;
    wp.luma_log2_weight_denom = 6;
    wp.chroma_log2_weight_denom = c.log2Denominator;
    wp.chroma_weight_flag[kList0][0] = 1;
    wp.chroma_weight[kList0][0][0] = wp.chroma_weight[kList0][0][1] = c.weight;
    wp.chroma_offset[kList0][0][0] = wp.chroma_offset[kList0][0][1] = c.offset;
    CWeightedPrediction::finalizeWeightsSEs(&slice);
    EXPECT_EQ(wp.delta_chroma_log2_weight_denom, c.log2Denominator - 6);
    EXPECT_EQ(wp.delta_chroma_weight[kList0][0][1], c.weight - (1 << c.log2Denominator));
    EXPECT_EQ(wp.delta_chroma_offset_l0[0][1], c.delta) << int{c.weight};
    EXPECT_EQ(wp.chroma_offset[kList0][0][1], c.rewritten) << int{c.weight};
  }
}

}  // namespace
}  // namespace vexo
