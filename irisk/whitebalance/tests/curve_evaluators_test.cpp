// The six curve rules, each on its own worked cases, and the places where their rules part.

#include "irisk/whitebalance/curve_evaluators.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>

#include "base/arithmetic.h"
#include "irisk/whitebalance/tile_lift.h"

namespace irisk {
namespace {

sTuningCurvePoint Curve(std::initializer_list<uint32_t> x, std::initializer_list<uint32_t> y) {
  sTuningCurvePoint c{};
  c.count = static_cast<uint32_t>(x.size());
  unsigned i = 0;
  for (uint32_t v : x) {
    c.x[i++] = v;
  }
  i = 0;
  for (uint32_t v : y) {
    c.y[i++] = v;
  }
  return c;
}

TEST(TuningCurveWeight, InterpolatesAndHoldsItsEnds) {
  // The colour-correction strength curve's defaults: x 5, 10, 30, 100; y 313, 341, 392, 455.
  const sTuningCurvePoint c = Curve({5, 10, 30, 100}, {313, 341, 392, 455});
  const struct {
    uint32_t v;
    float expected;
  } cases[] = {
      {0, 313 / 256.0f},     {5, 313 / 256.0f},   {10, 341 / 256.0f},
      {20, 366.5f / 256.0f}, {100, 455 / 256.0f}, {5000, 455 / 256.0f},
  };
  for (const auto& k : cases) {
    EXPECT_FLOAT_EQ(TuningCurveWeight(c, k.v), k.expected) << k.v;
  }
}

TEST(TuningCurveWeight, NeverNegativeAndEqualKnotsTakeTheUpperY) {
  EXPECT_FLOAT_EQ(TuningCurveWeight(Curve({10, 10}, {0, 128}), 10), 0.5f);
  // y values are unsigned, so only a descending segment can approach 0; it stays at or above 0.
  EXPECT_FLOAT_EQ(TuningCurveWeight(Curve({0, 2, 5}, {256, 128, 0}), 9), 0.0f);
  EXPECT_FLOAT_EQ(TuningCurveWeight(Curve({0, 2, 5}, {256, 128, 0}), 1), 0.75f);
  // A host count past the table is limited to the table's room.
  sTuningCurvePoint wide = Curve({0, 100}, {0, 256});
  wide.count = 1000;
  EXPECT_GE(TuningCurveWeight(wide, 50), 0.0f);
}

TEST(TileMeanLifted, GivesTheLiftCurvesOwnValueAtEveryMean) {
  // The shortcut on the curve's flat tail must give the very bits of the walk, for every mean on
  // a fine grid across the counts' range, at the knots and beyond the last.
  const auto walked = [](float mean) {
    return mean + TuningCurveWeight(kTileLift, base::ClampedCast<uint32_t>(256.0f * mean + 0.5f, 0,
                                                                           UINT32_MAX, 0));
  };
  int mismatches = 0;
  for (uint32_t k = 0; k <= 300 * 1024; ++k) {
    const float mean = static_cast<float>(k) / 1024.0f;
    mismatches +=
        std::bit_cast<uint32_t>(TileMeanLifted(mean)) != std::bit_cast<uint32_t>(walked(mean));
  }
  for (float mean : {4.998f, 4.999f, 14.998f, 14.9981f, 14.99805f, 1e6f, 4.3e9f, 1e12f}) {
    mismatches +=
        std::bit_cast<uint32_t>(TileMeanLifted(mean)) != std::bit_cast<uint32_t>(walked(mean));
  }
  EXPECT_EQ(mismatches, 0);
  // Dark tiles take more: a quarter of a count at the darkest, half a count on the tail.
  EXPECT_FLOAT_EQ(TileMeanLifted(0.0f), 25.0f / 256.0f);
  EXPECT_FLOAT_EQ(TileMeanLifted(100.0f), 100.5f);
}

TEST(ThreeKnotCurve, SplitsAtTheMiddleKnotAndClamps) {
  const float x[3] = {0.0f, 0.5f, 1.0f};
  const float y[3] = {0.0f, 1.0f, 0.2f};
  EXPECT_FLOAT_EQ(ThreeKnotCurve(x, y, 0.25f), 0.5f);
  EXPECT_FLOAT_EQ(ThreeKnotCurve(x, y, 0.75f), 0.6f);
  EXPECT_FLOAT_EQ(ThreeKnotCurve(x, y, -3.0f), 0.0f);
  EXPECT_FLOAT_EQ(ThreeKnotCurve(x, y, 7.0f), 0.2f);
  const float tall[3] = {0.0f, 2.0f, 4.0f};
  EXPECT_FLOAT_EQ(ThreeKnotCurve(x, tall, 0.5f), 1.0f);  // the result is limited to 1
  const float equal[3] = {0.5f, 0.5f, 1.0f};
  EXPECT_FLOAT_EQ(ThreeKnotCurve(equal, y, 0.4f), 1.0f);  // knots 0 and 1 equal: the upper y
}

TEST(MiddlePointCurve, FaceCurvesReadAsTheirPointsSay) {
  // The face pull's curve {0 -> 0, 2 -> 0.25, 10 -> 0.5}.
  const sFloatCurvePoint a[3] = {{0, 0}, {2, 0.25f}, {10, 0.5f}};
  EXPECT_FLOAT_EQ(MiddlePointCurve(a, 1.0f), 0.125f);
  EXPECT_FLOAT_EQ(MiddlePointCurve(a, 6.0f), 0.375f);
  EXPECT_FLOAT_EQ(MiddlePointCurve(a, 50.0f), 0.5f);
  EXPECT_FLOAT_EQ(MiddlePointCurve(a, -1.0f), 0.0f);
  const sFloatCurvePoint flat[3] = {{3, 0.1f}, {3, 0.9f}, {5, 0.3f}};
  EXPECT_FLOAT_EQ(MiddlePointCurve(flat, 2.0f), 0.9f);
}

TEST(PhotometerCurve, LimitsItsInputNotItsOutput) {
  const float x[4] = {0.0f, 1.0f, 2.0f, 3.0f};
  const float y[4] = {0.0f, 3.0f, -1.0f, -1.0f};
  EXPECT_FLOAT_EQ(PhotometerCurve(3, x, y, 0.5f), 1.5f);
  EXPECT_FLOAT_EQ(PhotometerCurve(3, x, y, 1.5f), 1.0f);
  EXPECT_FLOAT_EQ(PhotometerCurve(3, x, y, -4.0f), 0.0f);  // below the first point: the first y
  EXPECT_FLOAT_EQ(PhotometerCurve(3, x, y, 9.0f), -1.0f);  // above the last: the last y, unclamped
  EXPECT_FLOAT_EQ(PhotometerCurve(9, x, y, 0.5f), 1.5f);   // a count of 9 is read as 4
}

TEST(LuxTableSetting, WeightsByTheFarDistanceAndIsZeroPastTheEnd) {
  const uint16_t lux[8] = {10, 100, 1000};
  const int16_t value[8] = {-100, 50, 80};
  const struct {
    uint32_t count;
    uint16_t at;
    int16_t expected;
  } cases[] = {
      {3, 10, -100},  {3, 55, -25}, {3, 100, 50},
      {3, 550, 65},   {3, 5000, 0}, {1, 500, -100},  // one point: its value
      {0, 500, -100},  // no point: the first value, never one before it
      {3, 5, -92},     // below the first point: weighted by the far distances, no extrapolation
  };
  for (const auto& k : cases) {
    EXPECT_EQ(LuxTableSetting(k.count, lux, value, k.at), k.expected) << k.count << " " << k.at;
  }
  EXPECT_EQ(LuxTableSetting(200, lux, value, 65535), 0);  // a host count beyond the table
}

TEST(ModulationWeight, TheShadingModulationTable) {
  // count 3, breakpoints 100, 60, 20, weights 256, 192, 128.
  const uint32_t b[4] = {100, 60, 20, 0};
  const int32_t w[4] = {256, 192, 128, 0};
  const struct {
    uint32_t index;
    int32_t expected;
  } cases[] = {{110, 256}, {100, 256}, {80, 224}, {60, 192}, {40, 160}, {20, 128}, {0, 128}};
  for (const auto& k : cases) {
    EXPECT_EQ(ComputeModulationWeight(3, b, w, k.index), k.expected) << k.index;
  }
  EXPECT_EQ(ComputeModulationWeight(9, b, w, 10),
            64);  // a count of 9 is read as 4: breakpoint 0, weight 0
}

}  // namespace
}  // namespace irisk
