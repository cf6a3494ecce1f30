// The score map's half floats against the compiler's own conversion, and the sub-cell vertex
// against its cases and against a least-squares parabola fitted in double.

#include "irisk/scene/tracker/trk_score_map.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <random>

namespace irisk {
namespace {

TEST(TrkScoreMap, EveryHalfFloatConvertsAsTheCompilerConvertsIt) {
  for (uint32_t bits = 0; bits <= 0xFFFF; ++bits) {
    const uint16_t half = static_cast<uint16_t>(bits);
    const float expected = static_cast<float>(std::bit_cast<_Float16>(half));
    const float got = acTrkHalfToFloat(half);
    if (std::isnan(expected)) {
      ASSERT_TRUE(std::isnan(got)) << bits;
      ASSERT_NE(std::bit_cast<uint32_t>(got) & 0x00400000u, 0u) << bits;  // quiet
    } else {
      ASSERT_EQ(std::bit_cast<uint32_t>(got), std::bit_cast<uint32_t>(expected)) << bits;
    }
  }
}

TEST(TrkScoreMap, VertexCases) {
  struct Case {
    const char* what;
    float samples[5];
    float vertex;
  } const cases[] = {
      {"symmetric peak", {0.1f, 0.5f, 1, 0.5f, 0.1f}, 2},
      {"maximum beyond the right sample", {0, 0.5f, 0.9f, 1.1f, 1.2f}, 4},
      {"rising and convex", {0, 0.1f, 0.3f, 0.7f, 1.5f}, 4},
      {"falling and concave", {1, 0.9f, 0.7f, 0.4f, 0}, 0},
      {"convex, its minimum before the last sample", {1.5f, 0.7f, 0.3f, 0.1f, 0}, 4},
      // Neither a straight line (c exactly 0) nor nothing at all has a vertex: no move.
      {"falling line", {0, 1, 0, -1, 0}, 2},
      {"all zero", {0, 0, 0, 0, 0}, 2},
  };
  for (const Case& c : cases) {
    EXPECT_NEAR(acTrkParabolaVertex(c.samples), c.vertex, 1e-5) << c.what;
  }
}

TEST(TrkScoreMap, VertexOfAPeakMatchesTheFittedParabola) {
  std::mt19937 random(7);
  std::uniform_real_distribution<float> side(0.0f, 0.9f);
  for (int trial = 0; trial < 200; ++trial) {
    // A peak at sample 2 with lower samples around it. For a concave fit the vertex is the
    // parabola's maximum, held within the samples.
    const float s[5] = {side(random), side(random), 1.0f, side(random), side(random)};
    double sx = 0, sx2 = 0, sx3 = 0, sx4 = 0, sy = 0, sxy = 0, sx2y = 0;
    for (int x = 0; x < 5; ++x) {
      sx += x, sx2 += x * x, sx3 += x * x * x, sx4 += x * x * x * x;
      sy += s[x], sxy += x * s[x], sx2y += x * x * s[x];
    }
    // Normal equations of y = a + b x + c x^2 over x = 0..4, solved for b and c.
    const double n = 5, d = n * (sx2 * sx4 - sx3 * sx3) - sx * (sx * sx4 - sx2 * sx3) +
                            sx2 * (sx * sx3 - sx2 * sx2);
    const double b = (n * (sxy * sx4 - sx3 * sx2y) - sy * (sx * sx4 - sx2 * sx3) +
                      sx2 * (sx * sx2y - sxy * sx2)) /
                     d;
    const double c = (n * (sx2 * sx2y - sxy * sx3) - sx * (sx * sx2y - sxy * sx2) +
                      sy * (sx * sx3 - sx2 * sx2)) /
                     d;
    if (c >= 0) {
      continue;  // a convex fit has no maximum to find
    }
    const double vertex = std::clamp(-b / (2 * c), 0.0, 4.0);
    EXPECT_NEAR(acTrkParabolaVertex(s), vertex, 1e-4) << trial;
  }
}

}  // namespace
}  // namespace irisk
