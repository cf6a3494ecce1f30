// The vector routines against the standard library's scalar maths.

#include "lumo/dsp/vector.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

namespace lumo {
namespace {

TEST(LumoVector, ExpLogAndReciprocalAgreeWithTheStandardFunctions) {
  std::mt19937 random(3);
  std::uniform_real_distribution<float> exponent(-80.0f, 80.0f), magnitude(-30.0f, 30.0f);
  std::vector<float> x(1000), e(1000), l(1000), r(1000), positive(1000);
  for (size_t i = 0; i < x.size(); ++i) {
    x[i] = exponent(random);
    positive[i] = std::exp(magnitude(random));
  }
  dsp_exp(x.data(), 1, e.data(), 1, x.size());
  dsp_log(positive.data(), 1, l.data(), 1, x.size());
  dsp_reciprocal(positive.data(), 1, r.data(), 1, x.size());
  for (size_t i = 0; i < x.size(); ++i) {
    EXPECT_NEAR(e[i] / std::exp(x[i]), 1.0f, 2e-6) << x[i];
    EXPECT_NEAR(l[i], std::log(positive[i]), 2e-6 * std::fabs(std::log(positive[i])) + 1e-6);
    EXPECT_NEAR(r[i] * positive[i], 1.0f, 2e-6);
  }
}

TEST(LumoVector, LogOfTheEdges) {
  const float in[] = {0.0f,
                      -1.0f,
                      1e-40f,
                      std::numeric_limits<float>::infinity(),
                      std::numeric_limits<float>::quiet_NaN(),
                      1.0f};
  float out[6];
  dsp_log(in, 1, out, 1, 6);
  EXPECT_EQ(out[0], -std::numeric_limits<float>::infinity());
  EXPECT_TRUE(std::isnan(out[1]));
  EXPECT_EQ(out[2], -std::numeric_limits<float>::infinity());
  EXPECT_EQ(out[3], std::numeric_limits<float>::infinity());
  EXPECT_TRUE(std::isnan(out[4]));
  EXPECT_EQ(out[5], 0.0f);
}

TEST(LumoVector, StridesWalkBothWaysAndNoCountTouchesNothing) {
  const float a[] = {1, 2, 3, 4, 5, 6};
  const float b[] = {10, 20, 30};
  float out[3] = {-1, -1, -1};
  dsp_mul(a, 2, b + 2, -1, out, 1, 3);  // a[0] b[2], a[2] b[1], a[4] b[0]
  EXPECT_EQ(out[0], 30);
  EXPECT_EQ(out[1], 60);
  EXPECT_EQ(out[2], 50);
  EXPECT_EQ(dsp_dot(a, 1, a, 1, 6), 91);
  EXPECT_EQ(dsp_dot(a, 1, a, 1, 0), 0);
  EXPECT_EQ(dsp_sum(a, 1, 6), 21);
  EXPECT_EQ(dsp_mean(a + 5, -1, 2), 5.5f);
  float untouched[2] = {7, 7};
  dsp_exp(a, 1, untouched, 1, 0);
  dsp_scale_add_scaled(a, 1, 2, b, 1, 3, untouched, 1, 0);
  EXPECT_EQ(untouched[0], 7);
  const float pairs[] = {3, 4, 1, 1};
  float squared[2];
  dsp_mag_squared(pairs, 1, squared, 1, 2);
  EXPECT_EQ(squared[0], 25);
  EXPECT_EQ(squared[1], 2);
  float negated[2];
  const float signs[] = {0.0f, -2.0f};
  dsp_negate(signs, 1, negated, 1, 2);
  EXPECT_TRUE(std::signbit(negated[0]));
  EXPECT_EQ(negated[1], 2.0f);
}

}  // namespace
}  // namespace lumo
