// The chroma space: worked points of the mapping, the way back to gains, the raw means, the
// probability histogram and a trim worked by hand from its filters.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "irisk/whitebalance/tests/awb_test_engine.h"

namespace irisk {
namespace {

using testing::CStatsBuffer;
using testing::CTestEngine;

TEST(AWBChroma, ARawSensorWhiteLandsInTheGridsMiddleThird) {
  // R/G 0.5 and B/G 0.6 at G = 200, with the multi-camera defaults: bin (13.0, 21.2).
  CTestEngine e;
  const float white[3] = {100.0f, 200.0f, 120.0f};
  float x = 0.0f;
  float y = 0.0f;
  e.GetBinIndices(&x, &y, white, kAWBStatLinearRGB);
  EXPECT_NEAR(x, 13.0f, 0.1f);
  EXPECT_NEAR(y, 21.2f, 0.1f);
}

TEST(AWBChroma, GreyMapsToTheOffsetsAndStatesEnterAtTheirStep) {
  CTestEngine e;
  const float grey[3] = {77.0f, 77.0f, 77.0f};
  float x = 0.0f;
  float y = 0.0f;
  e.GetBinIndices(&x, &y, grey, kAWBStatLinearRGB);
  EXPECT_NEAR(x, 117.0f * 16384 / 65536 - 16, 1e-4);
  EXPECT_NEAR(y, 66.0f - 16, 1e-4);
  const float rotated[3] = {0.0f, 0.0f, 0.0f};
  float rx = 0.0f;
  float ry = 0.0f;
  e.GetBinIndices(&rx, &ry, rotated, kAWBStatRotated);
  EXPECT_FLOAT_EQ(rx, x);
  EXPECT_FLOAT_EQ(ry, y);
  float untouched = -7.0f;
  e.GetBinIndices(&untouched, &y, grey, static_cast<eAWBStatState>(9));
  EXPECT_EQ(untouched, -7.0f);
}

TEST(AWBChroma, GainsOfAPointMapBackToThePoint) {
  CTestEngine e;
  const struct {
    float x, y;
  } points[] = {{13.0f, 21.2f}, {8.0f, 18.0f}, {20.0f, 16.0f}, {11.5f, 24.0f}};
  for (const auto& p : points) {
    float gR = 0.0f;
    float gB = 0.0f;
    e.ComputeChannelGainsfromHistWP(p.x, p.y, &gR, &gB);
    const float gains[3] = {gR, 1.0f, gB};
    float x = 0.0f;
    float y = 0.0f;
    e.GetBinIndices(&x, &y, gains, kAWBStatGains);
    // The log table is in whole steps, so the way round holds to a fraction of a bin.
    EXPECT_NEAR(x, p.x, 0.15f) << p.x << "," << p.y;
    EXPECT_NEAR(y, p.y, 0.75f) << p.x << "," << p.y;
  }
}

TEST(AWBChroma, RawHistogramMeansAndTheirAbsence) {
  CTestEngine e;
  CStatsBuffer s(4, 4);
  s.SetRawHistogramBin(0, 10, 500);
  s.SetRawHistogramBin(1, 0, 1);
  s.SetRawHistogramBin(1, 255, 1);
  ASSERT_TRUE(e.SetStats(s.Block(), s.Length(), nullptr, 0));
  e.ProcessRawHistogram();
  EXPECT_EQ(e.rawHistMean[0], 2560u);
  EXPECT_EQ(e.rawHistMean[1], 255u * 256 / 2);
  EXPECT_EQ(e.rawHistMean[2], 0u);  // empty
  s.Header().hist1Enable = 0;
  ASSERT_TRUE(e.SetStats(s.Block(), s.Length(), nullptr, 0));
  e.ProcessRawHistogram();
  EXPECT_EQ(e.rawHistMean[0], 0u);
}

TEST(AWBChroma, ProbabilityHistogramSumsToOneWithNoEmptyBin) {
  uint32_t hist[kAWBChromaBinCount] = {};
  float prob[kAWBProbBins];
  CAWBAFE::MakeHalfResProbHist(hist, prob);
  for (float p : prob) {
    EXPECT_FLOAT_EQ(p, 1.0f / 256);
  }
  hist[0] = 100;
  hist[33] = 155;  // the same 2 x 2 block
  CAWBAFE::MakeHalfResProbHist(hist, prob);
  EXPECT_FLOAT_EQ(prob[0], 255.0f / 510.0f);
  EXPECT_FLOAT_EQ(prob[1], 1.0f / 510.0f);
}

class AWBTrim : public ::testing::Test {
 protected:
  AWBTrim() {
    // Rows 9 and up are the weighted region.
    std::memset(mask_, 0, sizeof mask_);
    std::memset(mask_ + 9 * 32, 1, sizeof mask_ - 9 * 32);
    e_.trimMask = mask_;
  }
  CTestEngine e_;
  uint8_t mask_[kAWBChromaBinCount];
  uint32_t hist_[kAWBChromaBinCount] = {};
};

TEST_F(AWBTrim, AFullMaskLeavesTheHistogram) {
  std::memset(mask_, 1, sizeof mask_);
  for (unsigned k = 0; k < kAWBChromaBinCount; ++k) {
    hist_[k] = k * 7;
  }
  e_.TrimHistogram(hist_, 300);
  EXPECT_EQ(std::memcmp(e_.trimmedHist, hist_, sizeof hist_), 0);
}

TEST_F(AWBTrim, LeakageIsSpreadUpAndSidewaysAndTakenOffTheWeightedBins) {
  // 1000 counts outside the region at row 8, column 16 (inside the locus's side boxes), and 500
  // in the region above it. Rows 9 to 14 receive 98, 49, 49, 24, 24 and 12 / 256 of the 1000, and
  // the sideways filter keeps 128 / 256 in the column and 64 / 256 in each neighbour.
  hist_[8 * 32 + 16] = 1000;
  for (unsigned row = 9; row < 16; ++row) {
    for (unsigned column = 14; column < 19; ++column) {
      hist_[row * 32 + column] = 500;
    }
  }
  e_.TrimHistogram(hist_, 300);
  const struct {
    unsigned row, column;
    uint32_t trimmed;
  } cases[] = {
      {9, 16, 500 - 192},  // (128 * 383 + 128) >> 8, with 383 = (98 * 1000 + 128) >> 8
      {9, 15, 500 - 96},  {9, 17, 500 - 96},  {9, 14, 500},
      {10, 16, 500 - 96},  // 191 from row 8, halved sideways
      {12, 16, 500 - 47}, {14, 16, 500 - 24}, {15, 16, 500},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(e_.trimmedHist[c.row * 32 + c.column], c.trimmed) << c.row << "," << c.column;
  }
  EXPECT_EQ(e_.trimmedHist[8 * 32 + 16], 1000u);  // only weighted bins lose counts
}

TEST_F(AWBTrim, LuxBelowTheSecondZoneTrimsAsTheSecondZone) {
  hist_[8 * 32 + 16] = 1000;
  hist_[9 * 32 + 16] = 500;
  e_.TrimHistogram(hist_, 0);
  uint32_t dark[kAWBChromaBinCount];
  std::memcpy(dark, e_.trimmedHist, sizeof dark);
  e_.TrimHistogram(hist_, static_cast<uint16_t>(e_.zoneLux[1]));
  EXPECT_EQ(std::memcmp(dark, e_.trimmedHist, sizeof dark), 0);
}

TEST_F(AWBTrim, HostPointsOffTheGridStayInsideIt) {
  for (auto& p : e_.projectionPoint) {
    p[0] = -30000;
    p[1] = 30000;
  }
  hist_[5] = 9;
  e_.TrimHistogram(hist_, 300);           // must not write outside the histogram
  e_.TrimHistogram(e_.trimmedHist, 300);  // nor trip over its own buffer
  SUCCEED();
}

}  // namespace
}  // namespace irisk
