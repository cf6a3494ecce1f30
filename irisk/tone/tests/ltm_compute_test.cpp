// The local tone-mapping computation, judged by the transfer functions of the broadcast standards,
// closed-form cases worked by hand, and the properties a tone curve must have on a synthetic scene
// of a bright window in a dark room.

#include <gtest/gtest.h>

#include <Eigen/Dense>
#include <algorithm>
#include <cmath>
#include <memory>
#include <numeric>

#include "irisk/tone/CLTMComputeLTM52.h"
#include "irisk/tone/CNeonAccelerate.h"
#include "irisk/tone/ltm_math.h"

namespace irisk {
namespace {

// ITU-R BT.709 and BT.2100 hybrid log-gamma, from the standards' own constants.
double Bt709(double v) { return v < 0.018 ? 4.5 * v : 1.099 * std::pow(v, 0.45) - 0.099; }
// IEC 61966-2-1: the sRGB decoding.
double SrgbDecode(double v) {
  return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
}
double Hlg(double e) {
  constexpr double a = 0.17883277;
  constexpr double b = 1.0 - 4.0 * a;
  const double c = 0.5 - a * std::log(4.0 * a);
  return e <= 1.0 / 12.0 ? std::sqrt(3.0 * e) : a * std::log(12.0 * e - b) + c;
}

struct Engine {
  std::unique_ptr<CLTMComputeLTM52> ltm = std::make_unique<CLTMComputeLTM52>("LTM52Compute");
  std::unique_ptr<sLtmComputeInput> in = std::make_unique<sLtmComputeInput>();
  std::unique_ptr<sLtmComputeOutput> out = std::make_unique<sLtmComputeOutput>();
  sLtmComputeMeta meta = {.levelSmoothPasses = 1, .levelSmoothWeight = 2.0f};

  void Run() {
    *out = {};
    ltm->Process(in.get(), &meta, out.get());
  }
};

// A dark room (the lower 4 rows of blocks, luma around 0.05) with a bright window (the upper
// right 2 x 4 blocks, luma around 0.7), 24 of 48 blocks each, at unit gain.
void DarkRoomWithWindow(sLtmComputeInput* in) {
  *in = {};
  auto bump = [](float* h, int bins, float centre, float width) {
    float sum = 0.0f;
    for (int i = 0; i < bins; ++i) {
      const float x = (static_cast<float>(i) + 0.5f) / static_cast<float>(bins) - centre;
      h[i] = std::exp(-x * x / (2.0f * width * width));
      sum += h[i];
    }
    for (int i = 0; i < bins; ++i) {
      h[i] /= sum;
    }
  };
  for (unsigned b = 0; b < kLtmBlocks; ++b) {
    const bool window = b / 8 < 2 && b % 8 >= 4;
    const float level = window ? 0.7f : 0.05f;
    bump(in->localHistograms[b], 64, level, window ? 0.08f : 0.02f);
    in->blockPeakLevel[b] = window ? 0.95f : 0.12f;
    in->blockPeakLuma[b] = window ? 0.85f : 0.09f;
  }
  for (int c = 0; c < 4; ++c) {
    float dark[256];
    float bright[256];
    bump(dark, 256, 0.05f, 0.02f);
    bump(bright, 256, 0.7f, 0.08f);
    for (int i = 0; i < 256; ++i) {
      in->globalHistograms[c][i] = 0.8f * dark[i] + 0.2f * bright[i];
    }
  }
  float dark[64];
  float bright[64];
  bump(dark, 64, 0.05f, 0.02f);
  bump(bright, 64, 0.7f, 0.08f);
  for (int i = 0; i < 64; ++i) {
    in->thumbnailHistogram[i] = 0.8f * dark[i] + 0.2f * bright[i];
    in->thumbnailHistogramScaled[i] = in->thumbnailHistogram[i];
    // The mean luma of a bin is its centre.
    in->thumbnailBinSum[i] =
        in->thumbnailHistogram[i] * (static_cast<float>(i) + 0.5f) / 64.0f * 65535.0f;
  }
  in->sceneLevel = 200.0f;
  in->exposureRatio = 1.0f;
  in->gainB = 1.0f;
  in->gainC = 1.0f;
  in->halfExposureLevel = 1.0f;
  in->flareWeight = 1.0f;
  in->exposureLevel = 0.01f;
  in->exposureIndex = 12345;
}

void ExpectToneCurve(const float* curve, const char* what) {
  EXPECT_EQ(curve[0], 0.0f) << what;
  EXPECT_EQ(curve[64], 1.0f) << what;
  for (int i = 0; i < 64; ++i) {
    ASSERT_TRUE(std::isfinite(curve[i])) << what << " node " << i;
    EXPECT_LE(curve[i], curve[i + 1] + 1e-6f) << what << " node " << i;
  }
}

TEST(LtmCompute, DisplayModelRisesFromZeroToOneAndItsInverseUndoesIt) {
  CLTMComputeLTM52 ltm("x");
  const float* model = ltm.DisplayModel();
  const float* inverse = ltm.InverseDisplayModel();
  EXPECT_EQ(model[0], 0.0f);
  EXPECT_FLOAT_EQ(model[64], 1.0f);
  EXPECT_GT(ltm.DisplayModelScale(), 0.0f);
  for (int i = 0; i < 64; ++i) {
    EXPECT_LT(model[i], model[i + 1]) << i;
    EXPECT_LE(inverse[i], inverse[i + 1]) << i;
  }
  EXPECT_EQ(inverse[0], 0.0f);
  EXPECT_EQ(inverse[64], 1.0f);
  // The model taken at its inverse gives the grid back.
  for (int i = 1; i < 64; ++i) {
    const float x = inverse[i] * 64.0f;
    const int j = std::min(63, static_cast<int>(x));
    const float y = model[j] + (x - static_cast<float>(j)) * (model[j + 1] - model[j]);
    EXPECT_NEAR(y, i / 64.0f, 1e-5) << i;
  }
  // Perceived contrast is compressed: the model rises faster in the shadows than linearly.
  EXPECT_GT(model[8], 8.0f / 64.0f);
}

TEST(LtmCompute, BypassGivesIdentityCurvesAndTheStandardEncodings) {
  for (const bool hlg : {false, true}) {
    Engine e;
    DarkRoomWithWindow(e.in.get());
    e.meta.bypass = 1;
    e.meta.hlgEncoding = hlg ? 1 : 0;
    e.Run();
    for (unsigned b = 0; b < kLtmBlocks; ++b) {
      for (unsigned i = 0; i < kLtmLocalNodes; ++i) {
        ASSERT_EQ(e.out->localCurves[b][i], i / 64.0f);
      }
    }
    for (unsigned i = 0; i < kLtmGlobalNodes; ++i) {
      // The grid is i/256 to six decimals.
      const double x = std::nearbyint(i / 256.0 * 1e6) / 1e6;
      EXPECT_NEAR(e.out->globalCurve[i], x, 1e-7);
      // The curve's rounded hybrid log-gamma constants stay within 2e-5 of the standard's.
      EXPECT_NEAR(e.out->globalCurveEncoded[i], hlg ? Hlg(x) : Bt709(x), hlg ? 2e-5 : 1e-6) << i;
    }
    EXPECT_EQ(e.out->validFlags, kLtmValidLocalCurves | kLtmValidGlobalCurves | kLtmValidGains);
    EXPECT_EQ(e.out->curveGain, 1.0f);
    EXPECT_EQ(e.out->residualGain, 1.0f);
    EXPECT_EQ(e.out->exposureIndex, 12345u);
  }
}

// The hybrid log-gamma output first undoes the sRGB encoding of the RGB curve: both sides of the
// break, the break itself and full scale against the standard.
TEST(LtmCompute, SrgbDecodingFollowsTheStandard) {
  for (const double v : {0.0, 0.01, 0.04, 0.04045, 0.0405, 0.1, 0.5, 0.9, 1.0}) {
    EXPECT_NEAR(ltm::DecodeSrgb(static_cast<float>(v)), SrgbDecode(v), 2e-6) << v;
  }
}

TEST(LtmCompute, NeutralTableOnlyWhenAsked) {
  Engine e;
  DarkRoomWithWindow(e.in.get());
  e.meta.bypass = 1;
  e.Run();
  EXPECT_EQ(e.out->neutralTable[100], 0.0f);
  EXPECT_EQ(e.out->validFlags & kLtmValidNeutralTable, 0);
  e.meta.neutralTableEnable = 1;
  e.Run();
  EXPECT_EQ(e.out->neutralTable[0], 0.5f);
  EXPECT_EQ(e.out->neutralTable[256], 0.5f);
  EXPECT_NE(e.out->validFlags & kLtmValidNeutralTable, 0);
}

TEST(LtmCompute, DarkRoomCurvesAreMonotoneAndLiftTheShadowsMoreThanTheWindow) {
  Engine e;
  DarkRoomWithWindow(e.in.get());
  e.meta.levelSmoothPasses = 0;
  e.Run();
  EXPECT_TRUE(e.ltm->ScratchFree());
  EXPECT_EQ(e.out->validFlags & kLtmValidAll,
            kLtmValidLocalCurves | kLtmValidGlobalCurves | kLtmValidGains);
  for (unsigned b = 0; b < kLtmBlocks; ++b) {
    ExpectToneCurve(e.out->localCurves[b], "block");
  }
  // Without smoothing the mean curve is the mean of the block curves.
  for (unsigned i = 0; i < kLtmLocalNodes; ++i) {
    float sum = 0.0f;
    for (unsigned b = 0; b < kLtmBlocks; ++b) {
      sum += e.out->localCurves[b][i];
    }
    EXPECT_NEAR(e.out->meanLocalCurve[i], sum / 48.0f, 1e-6) << i;
  }
  // A dark block spends more of the output on the bins that hold it than the window does.
  const float* room = e.out->localCurves[40];
  const float* window = e.out->localCurves[7];
  EXPECT_GT(room[6] - room[1], window[6] - window[1]);
  EXPECT_GT(room[4], 4.0f / 64.0f);  // the shadows are lifted above the identity
  // Both global curves rise from 0 to 1 (the residual gain is 1 here); the RGB curve is
  // BT.709-encoded, so it lies above the linear one.
  for (const float* curve : {e.out->globalCurve, e.out->globalCurveEncoded}) {
    EXPECT_NEAR(curve[0], 0.0f, 1e-6);
    EXPECT_NEAR(curve[256], 1.0f, 1e-5);
    for (unsigned i = 0; i + 1 < kLtmGlobalNodes; ++i) {
      ASSERT_LE(curve[i], curve[i + 1] + 1e-6f) << i;
    }
  }
  EXPECT_GT(e.out->globalCurveEncoded[64], e.out->globalCurve[64]);
}

TEST(LtmCompute, GridSmoothingLeavesTheMeanCurveAsAllocated) {
  Engine smoothed;
  Engine raw;
  DarkRoomWithWindow(smoothed.in.get());
  DarkRoomWithWindow(raw.in.get());
  raw.meta.levelSmoothPasses = 0;
  smoothed.Run();
  raw.Run();
  for (unsigned i = 0; i < kLtmLocalNodes; ++i) {
    EXPECT_EQ(smoothed.out->meanLocalCurve[i], raw.out->meanLocalCurve[i]);
  }
  // The smoothing moves a window block's curve towards its dark neighbours.
  EXPECT_NE(smoothed.out->localCurves[4][6], raw.out->localCurves[4][6]);
  for (unsigned b = 0; b < kLtmBlocks; ++b) {
    ExpectToneCurve(smoothed.out->localCurves[b], "smoothed block");
  }
}

TEST(LtmCompute, GainSplitBetweenCurvesAndPipeline) {
  struct Case {
    bool hdr;
    float ratio;
    float curveGain;
    float residualGain;
  };
  for (const Case c : {Case{false, 100.0f, 64.0f, 1.5625f}, Case{true, 100.0f, 25.0f, 4.0f},
                       Case{false, 2.0f, 2.0f, 1.0f}}) {
    Engine e;
    DarkRoomWithWindow(e.in.get());
    e.in->exposureRatio = c.ratio;
    e.in->halfExposureLevel = 2.0f;
    e.meta.hdrMode = c.hdr ? 1 : 0;
    e.Run();
    EXPECT_FLOAT_EQ(e.out->curveGain, c.curveGain);
    EXPECT_FLOAT_EQ(e.out->residualGain, c.residualGain);
    EXPECT_TRUE(e.ltm->ScratchFree());
    // The global curve carries the inverse of the residual gain.
    EXPECT_NEAR(e.out->globalCurve[256], 1.0f / c.residualGain, 2e-3);
    for (unsigned i = 0; i + 1 < kLtmGlobalNodes; ++i) {
      ASSERT_TRUE(std::isfinite(e.out->globalCurve[i]));
      ASSERT_LE(e.out->globalCurve[i], e.out->globalCurve[i + 1] + 1e-6f) << i;
    }
    for (unsigned b = 0; b < kLtmBlocks; ++b) {
      ExpectToneCurve(e.out->localCurves[b], "block");
    }
  }
}

TEST(LtmCompute, HybridLogGammaOutputOfAFullAnalysis) {
  Engine e;
  DarkRoomWithWindow(e.in.get());
  e.meta.hlgEncoding = 1;
  e.Run();
  EXPECT_TRUE(e.ltm->ScratchFree());
  // Both curves go through the shaping table, and the RGB curve ends where the standard's curve
  // ends (its value at 1 is 1 up to the rounded constants).
  EXPECT_NEAR(e.out->globalCurveEncoded[256], Hlg(1.0), 2e-5);
  EXPECT_NEAR(e.out->globalCurveEncoded[0], 0.0, 1e-6);
  for (unsigned i = 0; i + 1 < kLtmGlobalNodes; ++i) {
    ASSERT_TRUE(std::isfinite(e.out->globalCurveEncoded[i])) << i;
    ASSERT_LE(e.out->globalCurveEncoded[i], e.out->globalCurveEncoded[i + 1] + 1e-6f) << i;
    ASSERT_LE(e.out->globalCurve[i], e.out->globalCurve[i + 1] + 1e-6f) << i;
  }
  EXPECT_NEAR(e.out->globalCurve[256], 1.0f, 1e-5);
}

TEST(LtmCompute, ReferenceLevelFollowsTheGainRamp) {
  Engine e;
  DarkRoomWithWindow(e.in.get());
  e.meta.referenceLevelEnable = 1;
  e.in->exposureRatio = 2.0f;
  e.in->gainRamp = 0.25f;  // 0.25^1.5 = 0.125
  e.Run();
  EXPECT_FLOAT_EQ(e.out->referenceLevel, 0.0625f);
  e.in->gainRamp = 1.0f;  // limited to 0.18
  e.Run();
  EXPECT_FLOAT_EQ(e.out->referenceLevel, 0.09f);
}

TEST(LtmCompute, LevelSmoothSpreadsACornerImpulseWithTheDoubledEdges) {
  std::vector<float> curves(48 * 65, 0.0f);
  curves[1] = 1.0f;  // block (0, 0), level 1
  CNeonAccelerate::levelSmooth(curves.data(), 6, 8, 65, 2.0f, 1);
  // Row 0 twice: 1 -> 0.75 -> 0.625 at the corner; then column 0 twice: 0.46875 -> 0.390625.
  EXPECT_FLOAT_EQ(curves[1], 0.390625f);
  EXPECT_FLOAT_EQ(curves[1 * 65 + 1], 0.75f * 0.3125f);  // (0, 1): column 1 once
  EXPECT_FLOAT_EQ(curves[8 * 65 + 1], 0.1953125f);       // (1, 0)
  const float total = std::accumulate(curves.begin(), curves.end(), 0.0f);
  EXPECT_FLOAT_EQ(total, 1.0f);  // the edge treatment keeps the sum
  EXPECT_EQ(curves[0], 0.0f);

  std::vector<float> same(48 * 65);
  for (size_t i = 0; i < same.size(); ++i) {
    same[i] = static_cast<float>(i % 65) / 64.0f;
  }
  const std::vector<float> before = same;
  CNeonAccelerate::levelSmooth(same.data(), 6, 8, 65, 2.0f, 3);
  EXPECT_EQ(same, before);
  CNeonAccelerate::levelSmooth(curves.data(), 6, 8, 65, 2.0f, 0);
  EXPECT_FLOAT_EQ(curves[1], 0.390625f);
}

TEST(LtmCompute, HighlightTailAboveGainEightJoinsWithoutAStep) {
  CLTMComputeLTM52 ltm("x");
  float scene[64] = {};
  float highlight[64];
  // With no scene slopes and an excess weight of 1 the highlight slopes are the model's own.
  ltm.calculateHighlightSceneModel(50.0f, 1.0f, 1.0f, 16.0f, 0.0f, scene, highlight);
  EXPECT_FLOAT_EQ(highlight[32], highlight[31]);
  for (int i = 33; i < 64; ++i) {
    const double expected =
        std::pow((0.25 * 1.0 / 32 + 0.25) / (0.25 * (i - 31) / 32.0 + 0.25), 1.25);
    EXPECT_NEAR(highlight[i] / highlight[32], expected, 1e-5) << i;
  }
  EXPECT_TRUE(ltm.ScratchFree());
  // At a gain of exactly 8 nothing is replaced: the slopes follow the node table throughout.
  float at8[64];
  float zero[64] = {};
  ltm.calculateHighlightSceneModel(50.0f, 1.0f, 1.0f, 8.0f, 0.0f, zero, at8);
  float at8Twice[64];
  float zero2[64] = {};
  ltm.calculateHighlightSceneModel(50.0f, 1.0f, 1.0f, 8.0f, 0.0f, zero2, at8Twice);
  EXPECT_EQ(at8[63], at8Twice[63]);
  // The clipped fraction holds the scene slopes back.
  float sceneA[64] = {};
  float sceneB[64] = {};
  ltm.calculateHighlightSceneModel(50.0f, 1.0f, 1.0f, 1.0f, 0.0f, sceneA, highlight);
  ltm.calculateHighlightSceneModel(50.0f, 1.0f, 1.0f, 1.0f, 1.0f, sceneB, highlight);
  EXPECT_GT(sceneA[40], 0.0f);
  EXPECT_EQ(sceneB[40], 0.0f);
}

TEST(LtmCompute, FlareOfAnEmptyReferenceChannelLooksAtTheFirstBinOnly) {
  CLTMComputeLTM52 ltm("x");
  std::vector<float> histograms(4 * 256, 0.0f);
  // Channels 0-2 put a little in bin 0, channel 3 (the reference) is empty.
  for (int c = 0; c < 3; ++c) {
    histograms[c * 256] = 0.001f;
  }
  const int channels[4] = {0, 1, 2, 3};
  float flare = -1.0f;
  float strength = -1.0f;
  float percentile = -1.0f;
  ltm.calculateSceneFlare(CLTMComputeLTM52::globalCurveInputs, histograms.data(), 256, channels,
                          0.02f, 16.0f, &flare, &strength, &percentile);
  EXPECT_EQ(percentile, 0.0f);
  EXPECT_NEAR(flare, 256 * 0.003906 / 4, 1e-6);
  EXPECT_FLOAT_EQ(strength, 0.85f);
  EXPECT_TRUE(ltm.ScratchFree());
}

TEST(LtmCompute, ScaleToFitRangeReachesItsTarget) {
  CLTMComputeLTM52 ltm("x");
  struct Case {
    float initial;
    float window;
    float weight;
    float target;
  };
  // Shrink, raise toward the window, raise uniformly past it, and too little weight for it.
  for (const Case c : {Case{0.5f, 0.0f, 1.0f, 8.0f}, Case{0.1f, 0.5f, 1.0f, 16.0f},
                       Case{0.1f, 0.5f, 1.0f, 48.0f}, Case{0.1f, 0.5f, 0.5f, 40.0f}}) {
    float initial[64];
    float window[64];
    float weights[64];
    float dst[64];
    for (int k = 0; k < 64; ++k) {
      initial[k] = c.initial * (1.0f + 0.01f * k);
      window[k] = c.window;
      weights[k] = c.weight;
    }
    ltm.scaleToFitRange(dst, window, initial, weights, 64, c.target);
    double total = 0.0;
    for (int k = 0; k < 64; ++k) {
      total += static_cast<double>(dst[k]) * weights[k];
    }
    EXPECT_NEAR(total, c.target, 1e-3) << c.target;
    EXPECT_TRUE(ltm.ScratchFree());
  }
}

TEST(LtmCompute, ToneAllocationMappedToTheDisplayEndsAtZeroAndOne) {
  CLTMComputeLTM52 ltm("x");
  float histogram[64] = {};
  float ones[64];
  float weights[64];
  std::fill(ones, ones + 64, 1.0f);
  // Weights that can carry four budgets, so that the allocation is shared out by coverage.
  std::fill(weights, weights + 64, 4.0f * ltm.DisplayModelScale() / 64.0f);
  const float kernel[3] = {0.25f, 0.5f, 0.25f};
  float curve[65];
  float allocation[64];
  // An empty histogram and a peak at the top: only the uniform raise allocates.
  ltm.allocateTone(curve, allocation, histogram, ones, nullptr, weights, kernel,
                   ltm.InverseDisplayModel(), 0.0f, 1.0f, 0.5f, 1.0f, 0.0f, true);
  ExpectToneCurve(curve, "empty histogram");
  // A histogram of one bin: that bin receives the largest share.
  histogram[20] = 1.0f;
  ltm.allocateTone(nullptr, allocation, histogram, ones, nullptr, weights, kernel,
                   ltm.InverseDisplayModel(), 0.0f, 1.0f, 0.5f, 1.0f, 0.0f, false);
  EXPECT_EQ(std::max_element(allocation, allocation + 64) - allocation, 20);
  // A reserve window that weighs nothing gives no reserve, and no bin of weight 0 is divided by.
  float zeroWeights[64] = {};
  float reserve[64] = {};
  ltm.allocateTone(curve, allocation, histogram, ones, reserve, zeroWeights, kernel,
                   ltm.InverseDisplayModel(), 0.0f, 0.5f, 0.5f, 1.0f, 1.0f, true);
  for (int k = 0; k < 64; ++k) {
    EXPECT_TRUE(std::isfinite(allocation[k]));
  }
  EXPECT_TRUE(ltm.ScratchFree());
}

// A curve node that is not a number (a degenerate frame upstream) must not send a table look-up
// off its table: the node stays unusable, its neighbours keep their values.
TEST(LtmCompute, NodeThatIsNotANumberStaysOnTheTables) {
  CLTMComputeLTM52 ltm("x");
  const float* x = CLTMComputeLTM52::globalCurveInputs;
  auto clean = std::make_unique<sLtmComputeOutput>();
  std::copy(x, x + kLtmGlobalNodes, clean->globalCurve);
  std::copy(x, x + kLtmGlobalNodes, clean->globalCurveEncoded);
  auto spoilt = std::make_unique<sLtmComputeOutput>(*clean);
  spoilt->globalCurve[100] = std::nanf("");
  ltm.modifyGlobalCurvesForHLGEncoding(clean.get());
  ltm.modifyGlobalCurvesForHLGEncoding(spoilt.get());
  EXPECT_TRUE(ltm.ScratchFree());
  for (unsigned i = 0; i < kLtmGlobalNodes; ++i) {
    if (i != 100) {
      EXPECT_EQ(spoilt->globalCurve[i], clean->globalCurve[i]) << i;
    }
  }
  float curve[kLtmLocalNodes];
  std::copy(CLTMComputeLTM52::localCurveInputs, CLTMComputeLTM52::localCurveInputs + 65, curve);
  EXPECT_TRUE(std::isnan(ltm::GridLookup65(curve, std::nanf(""))));
  EXPECT_FLOAT_EQ(ltm::GridLookup65(curve, 0.5f), 0.5f);
}

TEST(LtmCompute, CurveScalingMeetsItsKneeWithValueAndSlope) {
  CLTMComputeLTM52 ltm("x");
  const float* x = CLTMComputeLTM52::globalCurveInputs;
  float dst[257];
  ltm.makeScaleGTC(dst, x, 0.0f, 0.5f);
  EXPECT_EQ(std::vector<float>(dst, dst + 257), std::vector<float>(x, x + 257));
  // Identity through knee 0.4 moved to 0.288: a line to (1, 1) above, a toe below.
  ltm.makeScaleGTC(dst, x, 0.4f, 0.28f);
  const double h = (1 - 0.288) / 0.6;
  EXPECT_NEAR(dst[256], 1.0, 1e-6);
  EXPECT_NEAR(dst[128], h * x[128] + 1 - h, 1e-6);
  const int k = 102;  // the last toe node, just below the knee
  EXPECT_NEAR(dst[k] + (0.4 - x[k]) * (dst[k + 1] - dst[k]) / (x[k + 1] - x[k]), 0.288, 2e-3);
  const double toeSlope = (dst[k] - dst[k - 1]) / (x[k] - x[k - 1]);
  EXPECT_NEAR(toeSlope, h, 0.02);
  // A knee where the curve is 0 or 1 leaves it alone.
  float flat[257] = {};
  ltm.makeScaleGTC(dst, flat, 0.5f, 0.2f);
  EXPECT_EQ(dst[200], 0.0f);
}

TEST(LtmCompute, SpatialColourMatricesBlendTowardTheWhitePointMatrix) {
  // R M = M D, so R takes M's columns scaled by the gains.
  const float M[9] = {1.6f, -0.4f, -0.2f, -0.3f, 1.5f, -0.2f, 0.05f, -0.5f, 1.45f};
  float R[9];
  CLTMComputeLTM52::ccmWithNewWhitePoint(R, M, 1.2f, 0.8f);
  const Eigen::Matrix3f m = Eigen::Map<const Eigen::Matrix<float, 3, 3, Eigen::RowMajor>>(M);
  const Eigen::Matrix3f r = Eigen::Map<const Eigen::Matrix<float, 3, 3, Eigen::RowMajor>>(R);
  const Eigen::Matrix3f d = Eigen::Vector3f(1.2f, 1.0f, 0.8f).asDiagonal();
  EXPECT_LT((r * m - m * d).norm(), 1e-5);

  // A matrix that cannot be inverted leaves the colours alone.
  const float singular[9] = {1, 2, 3, 2, 4, 6, 0, 1, 1};
  CLTMComputeLTM52::ccmWithNewWhitePoint(R, singular, 1.2f, 0.8f);
  EXPECT_EQ(std::vector<float>(R, R + 9), std::vector<float>({1, 0, 0, 0, 1, 0, 0, 0, 1}));

  Engine e;
  DarkRoomWithWindow(e.in.get());
  e.meta.bypass = 1;
  e.meta.spatialCcmEnable = 1;
  std::copy(M, M + 9, e.in->colourMatrix);
  e.in->whitePointGainR = 1.2f;
  e.in->whitePointGainB = 0.8f;
  e.in->spatialCcmStrength = 1.0f;
  e.in->spatialCcmWeights[0] = 0.0f;
  e.in->spatialCcmWeights[1] = 1.0f;
  e.in->spatialCcmWeights[2] = 0.5f;
  e.Run();
  CLTMComputeLTM52::ccmWithNewWhitePoint(R, M, 1.2f, 0.8f);
  EXPECT_NE(e.out->validFlags & kLtmValidSpatialCcm, 0);
  for (int i = 0; i < 9; ++i) {
    const float identity = i % 4 == 0 ? 1.0f : 0.0f;
    for (int copy = 0; copy < 3; ++copy) {
      EXPECT_FLOAT_EQ(e.out->spatialCcm[0][3 * i + copy], identity);
      EXPECT_FLOAT_EQ(e.out->spatialCcm[1][3 * i + copy], R[i]);
      EXPECT_FLOAT_EQ(e.out->spatialCcm[2][3 * i + copy], 0.5f * identity + 0.5f * R[i]);
    }
  }
  // Unit gains give the identity whatever the weight.
  e.in->whitePointGainR = 1.0f;
  e.in->whitePointGainB = 1.0f;
  e.Run();
  EXPECT_NEAR(e.out->spatialCcm[1][0], 1.0f, 1e-5);
  EXPECT_NEAR(e.out->spatialCcm[1][3], 0.0f, 1e-5);
  // Switched off: nothing written.
  e.meta.spatialCcmEnable = 0;
  e.Run();
  EXPECT_EQ(e.out->validFlags & kLtmValidSpatialCcm, 0);
  EXPECT_EQ(e.out->spatialCcm[1][0], 0.0f);
}

TEST(LtmCompute, KneesAtUnitGainAreSquares) {
  Engine e;
  DarkRoomWithWindow(e.in.get());
  e.Run();
  for (int k = 0; k < 17; ++k) {
    EXPECT_FLOAT_EQ(e.ltm->SceneKnees()[k], (k / 16.0f) * (k / 16.0f)) << k;
  }
  // The windows at unit gain: the whole range, and mid-grey at 11.52 bins.
  EXPECT_EQ(e.ltm->GainRangeWindow()[63], 1.0f);
  EXPECT_EQ(e.ltm->GainRangeWindow()[64], 0.0f);
  // A large gain narrows the range window to its first entry.
  e.in->exposureRatio = 128.0f;
  e.Run();
  EXPECT_FLOAT_EQ(e.ltm->GainRangeWindow()[0], 0.5f);
  EXPECT_EQ(e.ltm->GainRangeWindow()[1], 0.0f);
}

TEST(LtmCompute, BlocksWithoutAPeakKeepLastFramesLuma) {
  Engine e;
  DarkRoomWithWindow(e.in.get());
  e.Run();
  std::fill(std::begin(e.in->blockPeakLevel), std::end(e.in->blockPeakLevel), 0.0f);
  e.Run();
  EXPECT_EQ(e.ltm->MeanDisplayLuminance(), 1.0f);
  EXPECT_EQ(e.ltm->MeanPeakLuma(), 1.0f);
  for (unsigned b = 0; b < kLtmBlocks; ++b) {
    ExpectToneCurve(e.out->localCurves[b], "block");
  }
}

}  // namespace
}  // namespace irisk
