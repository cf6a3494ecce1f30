#include "irisk/services/noise_model_curve.h"

#include <gtest/gtest.h>

#include "irisk/records/sensor_noise_model.h"

namespace irisk {
namespace {

// A = 0.5, B = 1, K = 1, in 16.16.
constexpr sSensorNoiseModel kModel = {{0, 65536, 32768, 65536}};

// The noise curve grows with the level (shot noise) and, referred to the input, with the gain.
TEST(NoiseModelCurve, DeviationGrowsWithLevelAndGain) {
  const uint16_t levels[] = {0, 256, 1023};
  uint32_t one[3];
  uint32_t eight[3];
  computeNoiseModelCurve(&kModel, 256, 8, levels, 3, one);
  computeNoiseModelCurve(&kModel, 2048, 8, levels, 3, eight);
  EXPECT_LT(one[0], one[1]);
  EXPECT_LT(one[1], one[2]);
  EXPECT_LT(one[2], eight[2]);
  // At level 0 and gain 1 only the read noise is left: g^2 + h^2 = S1 (1.0332 - 1.0481) + S2
  // (2.064 - 1.0481) with S1 = 1.25 and S2 = 1.00390625, so the deviation is 1.0006, x 256.
  EXPECT_NEAR(one[0], 256.2, 1.0);
  uint32_t untouched = 77;
  computeNoiseModelCurve(&kModel, 256, 8, levels, 0, &untouched);
  EXPECT_EQ(untouched, 77u);
}

}  // namespace
}  // namespace irisk
