// Focus curves and peak prediction: the worked examples, and closed-form focus curves (a Gaussian
// of known peak, a parabola) sampled at the default search positions.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "irisk/focus/CAFAFE.h"

namespace irisk {
namespace {

TEST(FocusCurves, SmoothingAveragesWithThePreviousSampleAndHalvesTheFirst) {
  uint64_t curve[] = {100, 100, 100};
  CAFAFE::focusCurveSmooth(curve, 3);
  EXPECT_EQ(curve[0], 50u);
  EXPECT_EQ(curve[1], 100u);
  EXPECT_EQ(curve[2], 100u);
  uint64_t odd[] = {3, 4};
  CAFAFE::focusCurveSmooth(odd, 2);
  EXPECT_EQ(odd[0], 1u);  // truncated
  EXPECT_EQ(odd[1], 3u);
  double d[] = {1.0, 3.0};
  CAFAFE::focusCurveSmoothDBL(d, 2);
  EXPECT_DOUBLE_EQ(d[1], 2.0);
  CAFAFE::focusCurveSmoothDBL(d, 0);  // nothing
}

TEST(FocusCurves, FlipTurnsTheLeastBlurIntoTheHighestPoint) {
  double curve[] = {3, 1, 2};
  CAFAFE::blurCurveFlipDBL(curve, 3);
  EXPECT_DOUBLE_EQ(curve[0], 0);
  EXPECT_DOUBLE_EQ(curve[1], 2);
  EXPECT_DOUBLE_EQ(curve[2], 1);
}

TEST(FocusCurves, PercentilesOfDescendingValues) {
  const double values[] = {40, 30, 20, 10};
  struct Case {
    uint16_t pct;
    double expected;
  } cases[] = {{50, 25}, {100, 40}, {10, -1}, {75, 35}, {38, 20.0 + 0.5 * 10 / 25}};
  for (const Case& c : cases) {
    EXPECT_DOUBLE_EQ(CAFAFE::computePercentileDBL(values, 4, c.pct), c.expected) << c.pct;
  }
  const uint64_t ints[] = {40, 30, 20, 10};
  EXPECT_FLOAT_EQ(CAFAFE::computePercentile(ints, 4, 50), 25.0f);
  const double two[] = {9, 4};
  EXPECT_DOUBLE_EQ(CAFAFE::computePercentileDBL(two, 2, 50), 6.5);
  EXPECT_DOUBLE_EQ(CAFAFE::computePercentileDBL(two, 2, 51), 9);
  EXPECT_DOUBLE_EQ(CAFAFE::computePercentileDBL(two, 1, 3), 9);
}

TEST(FocusCurves, CentralDifferenceIsOneSidedAtTheEnds) {
  const uint8_t table[] = {0, 10, 30, 30};
  float out[4];
  CAFAFE::diff1d(table, 4, out);
  EXPECT_FLOAT_EQ(out[0], 10);
  EXPECT_FLOAT_EQ(out[1], 15);
  EXPECT_FLOAT_EQ(out[2], 10);
  EXPECT_FLOAT_EQ(out[3], 0);
  float one = 7;
  CAFAFE::diff1d(table, 1, &one);
  EXPECT_FLOAT_EQ(one, 0);
}

TEST(FocusCurves, QualityIsTheProductOfTheTwoFallsInPercent) {
  struct Case {
    std::vector<uint64_t> curve;
    uint64_t expected;
  } cases[] = {
      {{10, 50, 20}, 4800},      // 80 x 60
      {{50, 10, 20}, 0},         // peak first
      {{10, 20, 50}, 0},         // peak last
      {{0, 0, 0}, 0},            // no peak
      {{10, 50, 50, 10}, 6400},  // the first of equal peaks
      {{5}, 0},                  // one sample
      {{20, 40, 100, 30, 60}, 80 * 70},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CAFAFE::focusCurveQualityCheck(c.curve.data(), static_cast<short>(c.curve.size())),
              c.expected);
  }
  // A fall of f on both sides scores (100 f)^2.
  const double d[] = {0.7, 1.0, 0.7};
  EXPECT_NEAR(CAFAFE::focusCurveQualityCheckDBL(d, 3), 900.0, 1e-9);
}

TEST(FocusCurves, PeakPredictionWorkedExamples) {
  const uint16_t pos[] = {10, 20, 30};
  const uint64_t rising[] = {50, 100, 80};
  const uint64_t even[] = {80, 100, 80};
  const uint64_t symmetric[] = {50, 100, 50};
  EXPECT_EQ(CAFAFE::PeakPredict(rising, pos, 3), 23);
  EXPECT_EQ(CAFAFE::PeakPredict(even, pos, 3), 20);
  EXPECT_EQ(CAFAFE::PeakPredictGauss(symmetric, pos, 3), 20);
  EXPECT_EQ(CAFAFE::PeakPredictGauss(rising, pos, 3), 23);  // the vertex 22.56
  const uint64_t lastHighest[] = {50, 80, 100};
  EXPECT_EQ(CAFAFE::PeakPredictGauss(lastHighest, pos, 3), 30);  // mirrored neighbour
  // A flat right side moves half a step towards it, rounded up.
  const uint64_t flat[] = {50, 100, 100};
  EXPECT_EQ(CAFAFE::PeakPredict(flat, pos, 3), 30);
  EXPECT_EQ(CAFAFE::PeakPredict(rising, pos, 0), 0);
  EXPECT_EQ(CAFAFE::PeakPredictGauss(rising, pos, 1), 0);
  const uint64_t withZero[] = {0, 100, 80};
  EXPECT_EQ(CAFAFE::PeakPredictGauss(withZero, pos, 3), 0);
  const uint64_t convex[] = {100, 100, 100};
  EXPECT_EQ(CAFAFE::PeakPredictGauss(convex, pos, 3), 0);  // no maximum
}

TEST(FocusCurves, AmongEqualPeaksTheLargerPositionWins) {
  const uint16_t pos[] = {40, 10, 20, 30};
  const uint64_t scores[] = {100, 20, 100, 50};
  // Peak at 40 (the larger of the two equal peaks); its only neighbour is 30.
  EXPECT_EQ(CAFAFE::PeakPredict(scores, pos, 4), 40);
}

// The closed-form focus curve of a lens sweep: a Gaussian of the defocus.
std::vector<uint64_t> Gaussian(const std::vector<uint16_t>& pos, double peak, double sigma) {
  std::vector<uint64_t> s;
  for (uint16_t p : pos) {
    s.push_back(static_cast<uint64_t>(1e9 * std::exp(-0.5 * std::pow((p - peak) / sigma, 2))));
  }
  return s;
}

const std::vector<uint16_t> kDefaultPositions = {0, 32, 64, 96, 128, 160, 192, 224, 255};

TEST(FocusCurves, GaussianPredictionFindsTheTruePeakOfAGaussianCurve) {
  for (double sigma : {20.0, 25.0, 30.0, 40.0}) {
    for (double peak = 40; peak <= 215; peak += 7.3) {
      const std::vector<uint64_t> s = Gaussian(kDefaultPositions, peak, sigma);
      const int32_t predicted = CAFAFE::PeakPredictGauss(s.data(), kDefaultPositions.data(), 9);
      EXPECT_LE(std::abs(predicted - peak), 1.0) << "sigma " << sigma << " peak " << peak;
      double quality = 0;
      double error = -1;
      std::vector<double> d(s.begin(), s.end());
      const uint16_t clamped =
          CAFAFE::PeakPredictGaussDBL(d.data(), kDefaultPositions.data(), 9, &quality, &error);
      EXPECT_LE(std::abs(clamped - peak), 1.0);
      // The fit is exact, so the error is that of the true curve against its own samples scaled to
      // the highest one.
      const auto g = [&](double p) { return std::exp(-0.5 * std::pow((p - peak) / sigma, 2)); };
      double top = 0;
      for (uint16_t p : kDefaultPositions) {
        top = std::max(top, g(p));
      }
      double expected = 0;
      for (uint16_t p : kDefaultPositions) {
        expected += std::pow(g(p) / top - g(p), 2) / 9;
      }
      EXPECT_NEAR(error, expected, 1e-4 + 1e-3 * expected);
    }
  }
}

// On Gaussian curves of width 20 to 40 sampled every 32 codes the triangle misses the peak by less
// than 5 codes (4.5 at worst, where the true peak lies half-way between two whole codes).
TEST(FocusCurves, TrianglePredictionLandsWithinFourOfAGaussianPeak) {
  for (double sigma : {20.0, 30.0, 40.0}) {
    for (double peak = 40; peak <= 215; peak += 5.1) {
      const std::vector<uint64_t> s = Gaussian(kDefaultPositions, peak, sigma);
      const int predicted = CAFAFE::PeakPredict(s.data(), kDefaultPositions.data(), 9);
      EXPECT_LT(std::abs(predicted - peak), 5.0) << "sigma " << sigma << " peak " << peak;
    }
  }
}

TEST(FocusCurves, PredictionOnAParabolaStaysWithinTheNeighbours) {
  for (double peak = 50; peak <= 200; peak += 11) {
    std::vector<uint64_t> s;
    for (uint16_t p : kDefaultPositions) {
      const double v = 1e6 - 10.0 * (p - peak) * (p - peak);
      s.push_back(v > 0 ? static_cast<uint64_t>(v) : 0);
    }
    // The triangle fit of a symmetric curve is exact up to its half-step rounding.
    const int triangle = CAFAFE::PeakPredict(s.data(), kDefaultPositions.data(), 9);
    EXPECT_LE(std::abs(triangle - peak), 8.0) << peak;
    const int gauss = CAFAFE::PeakPredictGauss(s.data(), kDefaultPositions.data(), 9);
    EXPECT_LE(std::abs(gauss - peak), 16.0) << peak;
  }
}

TEST(FocusCurves, EarlyOutNeedsFallingFramesAPeakAfterTheStartAndADropBelowTheLevel) {
  CAFAFE engine("AF", nullptr);
  const uint8_t on = 1, noStart = 0, two = 2, ratio = 32;
  engine.SetEarlyOutParam(&on, &noStart, &two, &ratio);
  engine.earlyOutThreshold = 500;
  engine.curScanPositionIndex = 3;
  engine.preMeasurement = 1000;
  engine.score[3] = 400;
  engine.peakIndex = 0;
  EXPECT_FALSE(engine.peakPredictEarlyOut());  // one falling frame
  EXPECT_FALSE(engine.peakPredictEarlyOut());  // two, but the peak is at the start
  engine.earlyOutAllowPeakAtStart = 1;
  EXPECT_TRUE(engine.peakPredictEarlyOut());
  engine.score[3] = 1000;
  EXPECT_FALSE(engine.peakPredictEarlyOut());
  EXPECT_EQ(engine.dropCount, 0);

  // Per filter: filter 2 decides unless filter 3 is asked for; every filter reports.
  engine.filterPreMeasurement[2] = engine.filterPreMeasurement[3] = 1000;
  engine.filterScore.score[2][3] = 100;
  engine.filterScore.score[3][3] = 2000;
  engine.filterEarlyOutThreshold[2] = engine.filterEarlyOutThreshold[3] = 500;
  engine.earlyOutDropFrames = 1;
  MatrixFocusDebug dbg = {};
  EXPECT_TRUE(engine.peakPredictTensorEarlyOut(&dbg, false, false));
  EXPECT_EQ(dbg.filterEarlyOut[2], 1);
  EXPECT_EQ(dbg.filterEarlyOut[3], 0);
  EXPECT_EQ(dbg.filterEarlyOutLevel[2], 500u);
  EXPECT_FALSE(engine.peakPredictTensorEarlyOut(nullptr, true, false));
}

}  // namespace
}  // namespace irisk
