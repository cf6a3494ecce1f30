// The white-point search aids and the mixed-lighting analysis, on small histograms whose answers
// follow from the rules by hand.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "irisk/whitebalance/tests/awb_test_engine.h"

namespace irisk {
namespace {

using testing::CTestEngine;

// Zone 1 of the default locus (lux 100 lies between zones 1 and 2, which are equal): P0 (2616,
// 5828), P1 (5481, 5828), P2 (5773, 3223), P3 (3711, 2364), P4 (2616, 3185), in Q8.
constexpr uint16_t kLux = 100;

TEST(AWBProjection, PointsInsideStayAndPointsOutsideLandOnTheLocus) {
  CTestEngine e;
  const struct {
    const char* what;
    float x, y;
    float px, py;
  } cases[] = {
      {"inside", 15.0f, 18.0f, 15.0f, 18.0f},
      {"above the top edge", 15.0f, 25.0f, 15.0f, 5828 / 256.0f},
      {"above and left of P0", 3.0f, 25.0f, 2616 / 256.0f, 5828 / 256.0f},
      {"below and left of P4", 5.0f, 5.0f, 2616 / 256.0f, 3185 / 256.0f},
      {"right of the right edge", 25.0f, 18.0f, 0.0f, 18.0f},  // x is the edge's, below
      {"below P2 and right of it", 25.0f, 9.0f, 5773 / 256.0f, 3223 / 256.0f},
  };
  for (const auto& c : cases) {
    float x = c.x;
    float y = c.y;
    float left = 0.0f;
    const float px = e.ComputeProjection(kLux, &left, &x, &y, e.projectionPoint);
    EXPECT_EQ(x, c.x) << c.what;  // the input x is never written
    if (c.px != 0.0f) {
      EXPECT_NEAR(px, c.px, 1.0f / 256) << c.what;
    }
    EXPECT_NEAR(y, c.py, 1.0f / 256) << c.what;
  }
  // The right edge P1-P2 at y = 18 (4608 in Q8): 5481 + (4608 - 5828) * 292 / -2605 = 5617.
  float x = 25.0f;
  float y = 18.0f;
  float left = 0.0f;
  EXPECT_NEAR(e.ComputeProjection(kLux, &left, &x, &y, e.projectionPoint), 5617 / 256.0f, 1e-4);
  // The lower-left bound on P4-P3 at y = 12 (3072): 2616 + 1095 * (-113) / -821 = 2766.
  x = 14.0f;
  y = 12.0f;
  e.ComputeProjection(kLux, &left, &x, &y, e.projectionPoint);
  EXPECT_NEAR(left, 2766 / 256.0f, 1e-4);
}

TEST(AWBProjection, AHorizontalHostEdgeGivesItsVertex) {
  CTestEngine e;
  for (unsigned k = 0; k < kAWBProjectionPoints; k += kAWBZoneVertices) {
    e.projectionPoint[k + 3][1] = e.projectionPoint[k + 4][1];  // P3-P4 horizontal
    e.projectionPoint[k + 0][1] = e.projectionPoint[k + 4][1];  // and P0-P4
  }
  float x = 12.0f;
  float y = 12.0f;
  float left = 0.0f;
  const float px = e.ComputeProjection(kLux, &left, &x, &y, e.projectionPoint);
  EXPECT_TRUE(std::isfinite(px));
  EXPECT_TRUE(std::isfinite(left));
}

TEST(AWBProjection, EdgesOfExtremeHostPentagonsAreComputedWithoutOverflow) {
  // Host vertices at the ends of their 16-bit range: the edge P4-P0 at y = 32 (8192) is
  // -32768 + 40960 * 65535 / 65535 = 8192, a product that does not fit 32 bits.
  CTestEngine e;
  const int16_t pentagon[kAWBZoneVertices][2] = {
      {32767, 32767}, {32767, 32767}, {32767, -32768}, {32767, -32768}, {-32768, -32768}};
  for (unsigned k = 0; k < kAWBProjectionPoints; ++k) {
    e.projectionPoint[k][0] = pentagon[k % kAWBZoneVertices][0];
    e.projectionPoint[k][1] = pentagon[k % kAWBZoneVertices][1];
  }
  float x = 12.0f;
  float y = 32.0f;
  float left = 0.0f;
  EXPECT_EQ(e.ComputeProjection(kLux, &left, &x, &y, e.projectionPoint), 32.0f);
  EXPECT_EQ(y, 32.0f);
  EXPECT_EQ(left, -128.0f);  // at or above P4 the bound is P4's x
}

TEST(AWBLowStats, TheClustersDecideOnlyInTheirLuxRange) {
  CTestEngine e;
  e.wpFinalX = 16.0f;
  e.wpFinalY = 18.0f;
  // A cluster left of the locus (x below (P0.x + P4.x) / 2 = 10.2) between its rows.
  e.trimmedHist[18 * 32 + 5] = 1000;
  EXPECT_EQ(e.calculateWPNoEnoughStats(50, 100, 512), 0);     // too dark
  EXPECT_EQ(e.calculateWPNoEnoughStats(20000, 100, 512), 0);  // too bright
  ASSERT_EQ(e.calculateWPNoEnoughStats(kLux, 100, 512), 1);
  EXPECT_LT(e.lowStatsWPX, e.wpFinalX);  // toward the left edge, never past the point
  EXPECT_GT(e.lowStatsWPX, 2616 / 256.0f - 1e-3f);

  // A cluster right of the locus decides only below 400 lux.
  std::memset(e.trimmedHist, 0, sizeof e.trimmedHist);
  e.trimmedHist[18 * 32 + 30] = 1000;
  EXPECT_EQ(e.calculateWPNoEnoughStats(kLux, 100, 512), 2);
  EXPECT_EQ(e.calculateWPNoEnoughStats(500, 100, 512), 0);
  EXPECT_EQ(e.lowStatsWPX, 0.0f);
}

TEST(AWBPriorPull, MovesXOnlyTowardACentroidOnItsLeft) {
  CTestEngine e;
  sAWBInternalParams p{};
  p.useCurrentOnly = 1;
  uint32_t hist[kAWBChromaBinCount] = {};
  // A centroid at (14.5, 20.5): the bin (14, 20).
  hist[20 * 32 + 14] = 1000;
  e.wpX = 15.0f;
  e.wpY = 21.0f;
  e.ComputePriorCCMResidualTileGains(0, 1000, hist, &p);
  EXPECT_NEAR(e.wpX, 14.5f, 1e-4);  // B = min(1, 10 S / mass) = 1
  EXPECT_NEAR(e.wpY, 20.5f, 1e-4);
  EXPECT_NEAR(p.priorX, 14.5f, 1e-4);

  e.wpX = 14.0f;  // the centroid is now to the right: x stays
  e.wpY = 20.0f;
  e.ComputePriorCCMResidualTileGains(0, 1000, hist, &p);
  EXPECT_EQ(e.wpX, 14.0f);
  EXPECT_NEAR(e.wpY, 20.5f, 1e-4);

  // Nothing in the window, settled: the point goes halfway to the last centroid.
  std::memset(hist, 0, sizeof hist);
  p.useCurrentOnly = 0;
  e.frameCount = e.frameCountMax;
  p.priorX = 10.0f;
  p.priorY = 10.0f;
  e.wpX = 12.0f;
  e.wpY = 14.0f;
  e.ComputePriorCCMResidualTileGains(0, 1000, hist, &p);
  EXPECT_FLOAT_EQ(e.wpX, 11.0f);
  EXPECT_FLOAT_EQ(e.wpY, 12.0f);
  EXPECT_FLOAT_EQ(p.priorY, 12.0f);
}

TEST(AWBMixedLight, OneClusterScoresNothingTwoWithAValleyScore) {
  CTestEngine e;
  std::memset(e.activeWeight, 1, sizeof e.activeWeight);
  // X0 3224, X1 4799, X2 4381: the valley column is (3224 + 4381) >> 9 = 14.
  for (unsigned row = 10; row < 20; ++row) {
    e.trimmedHist[row * 32 + 14] = 100;
  }
  EXPECT_EQ(e.calcMixLightingScore(), 0.0f);  // the valley is the cluster

  std::memset(e.trimmedHist, 0, sizeof e.trimmedHist);
  for (unsigned row = 10; row < 20; ++row) {
    e.trimmedHist[row * 32 + 8] = 100;   // left of X0 (column 12.6)
    e.trimmedHist[row * 32 + 22] = 100;  // right of X1 (column 18.7)
  }
  // Empty valley: rho = 0. All weighted, so f = 1; V / U = 1 / 2 gives d = 0.707; B - A = U / 2
  // gives s = 1.
  EXPECT_NEAR(e.calcMixLightingScore(), std::sqrt(0.5f), 1e-5);

  e.mixLightingXLoc[0] = 100;  // a valley column of 0 lies outside the data the score reads
  e.mixLightingXLoc[2] = 100;
  EXPECT_EQ(e.calcMixLightingScore(), 0.0f);
}

TEST(AWBMixedLight, GrayWorldPullNeverMovesLeft) {
  CTestEngine e;
  std::memset(e.activeWeight, 1, sizeof e.activeWeight);
  e.trimmedHist[16 * 32 + 20] = 50;  // centroid (20.5, 16.5)
  e.wpX = 10.0f;
  e.wpY = 12.0f;
  e.blendGrayWorldforMixLighting(0.5f);
  EXPECT_FLOAT_EQ(e.wpX, 15.25f);
  EXPECT_FLOAT_EQ(e.wpY, 14.25f);
  e.wpX = 25.0f;
  e.blendGrayWorldforMixLighting(0.5f);
  EXPECT_FLOAT_EQ(e.wpX, 25.0f);
}

TEST(AWBMixedLight, TintOfMassInsideTheWeightsAndItsZones) {
  CTestEngine e;
  uint32_t hist[kAWBChromaBinCount] = {};
  hist[500] = 100;  // every weight table is all ones, so Out = 0 and q = 1
  e.wpX = 12.0f;
  for (auto& t : e.postTintParam) {
    t = {3072, 0, {}};  // 12 bins of offset, no slope: a tint of 12 bins
  }
  e.postTintParam[2] = {1024, 0, {}};
  EXPECT_FLOAT_EQ(e.postWPCalcTinting(hist, 0, 0.0f), 12.0f);
  EXPECT_FLOAT_EQ(e.postWPCalcTinting(hist, 400, 0.0f), 4.0f);  // exactly zone 2's threshold
  // Between zones 1 (60) and 2 (400): a straight line between their tints.
  EXPECT_FLOAT_EQ(e.postWPCalcTinting(hist, 230, 0.0f), 8.0f);
  EXPECT_FLOAT_EQ(e.postWPCalcTinting(hist, 230, 1.0f), 0.0f);  // full mixed light: no tint
  e.postTintParam[0] = {0, 512, {}};                            // negative tints are 0
  EXPECT_FLOAT_EQ(e.postWPCalcTinting(hist, 0, 0.0f), 0.0f);
}

TEST(AWBLocus, ZonesInterpolateByLux) {
  CTestEngine e;
  int32_t p[kAWBZoneVertices][2];
  e.LocusAt(0, e.projectionPoint, p);
  EXPECT_EQ(p[0][0], 1977);  // below the first threshold: zone 0
  e.LocusAt(30000, e.projectionPoint, p);
  EXPECT_EQ(p[0][0], 3080);               // the last zone
  e.LocusAt(3950, e.projectionPoint, p);  // halfway between 1500 and 6400
  EXPECT_NEAR(p[0][0], (2616 + 2758) / 2, 1);
}

}  // namespace
}  // namespace irisk
