// Colour temperature and colour correction: the temperature table's worked cases, the display
// colour, the storing of matrix elements, the output colour spaces, Bradford adaptation and the
// calibration matrices.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "irisk/whitebalance/locus_tables.h"
#include "irisk/whitebalance/tests/awb_test_engine.h"

namespace irisk {
namespace {

using testing::CTestEngine;

TEST(AWBColour, TemperatureOfAWhitePointAndBack) {
  CTestEngine e;
  EXPECT_EQ(e.GetCCTFromColorRatio(22.7f), 2500u);  // 5811 in Q8, beyond the first entry
  EXPECT_EQ(e.GetCCTFromColorRatio(10.7f), 6500u);
  EXPECT_FLOAT_EQ(e.GetColorRatioXFromCCT(2500), 5809.0f / 256);
  EXPECT_FLOAT_EQ(e.GetColorRatioYFromCCT(2500), 4795.0f / 256);
  EXPECT_FLOAT_EQ(e.GetColorRatioXFromCCT(1000), 5809.0f / 256);
  EXPECT_FLOAT_EQ(e.GetColorRatioXFromCCT(9000), 2757.0f / 256);
  // Both ways interpolate in mired, so between the entries one undoes the other.
  for (uint32_t k : {2600u, 3000u, 3500u, 4100u, 4700u, 5300u, 6100u}) {
    const float x = e.GetColorRatioXFromCCT(k);
    EXPECT_NEAR(static_cast<float>(e.GetCCTFromColorRatio(x)), static_cast<float>(k), 0.01f * k)
        << k;
  }
  // The mid-mired point of two entries.
  const float mid = (1e6f / 2500 + 1e6f / 2762) / 2;
  EXPECT_NEAR(e.GetColorRatioXFromCCT(static_cast<uint32_t>(1e6f / mid)), (5809.0f + 5386) / 512,
              0.01f);
}

TEST(AWBColour, DisplayColourOfATemperature) {
  CTestEngine e;
  uint16_t warm[3];
  uint16_t dark[3];
  uint16_t d65[3];
  e.sceneLux[0] = 10;
  e.calculateRGBFromCCT(2500, warm);
  EXPECT_EQ(e.displayCCT, 2500);
  EXPECT_EQ(warm[0], 65535);  // warm light: red is the largest
  EXPECT_LT(warm[2], warm[1]);
  e.calculateRGBFromCCT(6504, d65);
  // The daylight locus at 6504 K is D65, the white of sRGB: all three channels near full.
  EXPECT_GT(*std::min_element(d65, d65 + 3), 64000);
  e.sceneLux[0] = 0;
  e.calculateRGBFromCCT(9000, dark);
  EXPECT_EQ(e.displayCCT, 4000);  // in the dark the colour of 4000 K
  uint16_t at4000[3];
  e.sceneLux[0] = 10;
  e.calculateRGBFromCCT(4000, at4000);
  EXPECT_TRUE(std::equal(dark, dark + 3, at4000));
}

TEST(AWBColour, ThePlanckianPointsAreTheBlackbodysChromaticityToFiveDecimals) {
  // 5000 K, whose blackbody lies at (0.3451, 0.35162) for the 1931 observer: an observer in
  // 10 nm steps puts it at (0.34515, 0.35174). One unit of the fifth decimal is allowed.
  const auto at = std::find_if(std::begin(kPlanckianLocus), std::end(kPlanckianLocus),
                               [](const sLocusPoint& p) { return p.mired == 200; });
  ASSERT_NE(at, std::end(kPlanckianLocus));
  EXPECT_NEAR(at->x, 0.3451, 1.05e-5);
  EXPECT_NEAR(at->y, 0.35162, 1.05e-5);
}

TEST(AWBColour, MatrixElementsAreCappedAboveAndNotBelow) {
  CTestEngine e;
  int16_t coef[6][9] = {};
  // Column-major: row 0 is elements 0, 3, 6. Row sums of 1024 make each element four times its
  // coefficient.
  coef[0][0] = 5000;
  coef[0][3] = -3976;
  coef[0][1] = -5000;
  coef[0][4] = 6024;
  coef[0][2] = 1024;
  int32_t out[3][3] = {};
  const sTuningCurvePoint flat = {2, {0, 10}, {0, 0}};
  e.InterpCCMfromBases(0.0f, 0.0f, 50.0f, out, &flat, coef, 1.0f);
  EXPECT_EQ(out[0][0], 16383);  // 20000
  EXPECT_EQ(out[0][1], -15904);
  EXPECT_EQ(out[1][0], -20000);  // no lower limit
  EXPECT_EQ(out[1][1], 16383);
  EXPECT_EQ(out[2][0], 4096);

  // A row that sums to nothing keeps the matrix as it was.
  int16_t bad[6][9] = {};
  bad[0][0] = 100;
  bad[0][3] = -100;
  e.InterpCCMfromBases(0.0f, 0.0f, 50.0f, out, &flat, bad, 1.0f);
  EXPECT_EQ(out[1][0], -20000);
}

TEST(AWBColour, DefaultBasesGiveRowsThatKeepWhite) {
  CTestEngine e;
  int32_t out[3][3] = {};
  e.InterpCCMfromBases(13.0f, 19.0f, 300.0f, out, &e.ccmStrengthCurve, e.ccm2DCoef, 1.0f);
  for (const auto& row : out) {
    EXPECT_NEAR(row[0] + row[1] + row[2], 4096, 2);
  }
}

TEST(AWBColour, OutputColourSpacesKeepWhiteAndSRGBIsUntouched) {
  const int32_t identity[3][3] = {{4096, 0, 0}, {0, 4096, 0}, {0, 0, 4096}};
  for (eAWBColorspace cs : {kAWBColorspaceP3D65, kAWBColorspaceBT2020}) {
    int32_t m[3][3];
    std::copy(&identity[0][0], &identity[0][0] + 9, &m[0][0]);
    CAWBAFE::RGBColorSpaceConversion(cs, m);
    for (const auto& row : m) {
      EXPECT_NEAR(row[0] + row[1] + row[2], 4096, 2) << cs;
    }
  }
  int32_t m[3][3];
  std::copy(&identity[0][0], &identity[0][0] + 9, &m[0][0]);
  CAWBAFE::RGBColorSpaceConversion(kAWBColorspaceP3D65, m);
  EXPECT_EQ(m[0][0], 3369);  // 0.822462 * 4096, rounded
  EXPECT_EQ(m[0][2], 0);
  CAWBAFE::RGBColorSpaceConversion(kAWBColorspaceSRGB, m);
  EXPECT_EQ(m[0][0], 3369);
}

TEST(AWBColour, BradfordBetweenEqualWhitesIsTheIdentity) {
  const float d65[3] = {0.95047f, 1.0f, 1.08883f};
  float m[9];
  CAWBAFE::GetAdaptationMatrix(d65, d65, m);
  for (int i = 0; i < 9; ++i) {
    EXPECT_NEAR(m[i], i % 4 == 0 ? 1.0f : 0.0f, 2e-4f) << i;
  }
  // D65 to A maps D65's white onto A's.
  const float a[3] = {1.09850f, 1.0f, 0.35585f};
  CAWBAFE::GetAdaptationMatrix(d65, a, m);
  for (int i = 0; i < 3; ++i) {
    const float v = m[3 * i] * d65[0] + m[3 * i + 1] * d65[1] + m[3 * i + 2] * d65[2];
    EXPECT_NEAR(v, a[i], 2e-3f) << i;
  }
}

TEST(AWBColour, CalibrationMatricesTakeTheCamerasWhiteToTheBlackbodysWhite) {
  CTestEngine e;
  uint32_t k1 = 0;
  uint32_t k2 = 0;
  int32_t m1[9];
  int32_t m2[9];
  e.GetCalibrationMatrix(&k1, &k2, m1, m2);
  EXPECT_EQ(k1, 2800u);
  EXPECT_EQ(k2, 6500u);
  // The camera's raw white at a temperature, (R/G, 1, B/G) by the engine's gains, comes out as
  // the blackbody's white there with Y at the matrix's 4096 scale. The blackbody points were
  // integrated apart from the engine, against the 1 nm 1931 observer.
  struct sCase {
    uint32_t kelvin;
    const int32_t* matrix;
    double x, y;
  };
  for (const sCase& c : {sCase{2800, m1, 0.45186, 0.40863}, sCase{6500, m2, 0.31353, 0.32363}}) {
    float gR = 0.0f;
    float gB = 0.0f;
    e.ComputeChannelGainsfromHistWP(e.GetColorRatioXFromCCT(c.kelvin),
                                    e.GetColorRatioYFromCCT(c.kelvin), &gR, &gB);
    const double raw[3] = {1.0 / gR, 1.0, 1.0 / gB};
    double xyz[3] = {};
    for (int i = 0; i < 3; ++i) {
      for (int j = 0; j < 3; ++j) {
        xyz[i] += c.matrix[3 * i + j] * raw[j];
      }
    }
    const double sum = xyz[0] + xyz[1] + xyz[2];
    EXPECT_NEAR(xyz[1], 4096.0, 4096.0 * 2e-3) << c.kelvin;
    EXPECT_NEAR(xyz[0] / sum, c.x, 3e-4) << c.kelvin;
    EXPECT_NEAR(xyz[1] / sum, c.y, 3e-4) << c.kelvin;
  }
}

}  // namespace
}  // namespace irisk
