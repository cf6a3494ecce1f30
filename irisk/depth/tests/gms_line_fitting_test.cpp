// The line fitting of the tele and wide pair on synthetic matches: a known line of vertical
// offsets with outliers, matches that crowd one corner, and matches that run into the ends of
// the horizontal search range.
#include "irisk/depth/gms_line_fitting.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "irisk/depth/gms_work_areas.h"
#include "irisk/engine/blocks/tests/outside_judge.h"
#include "vrm/testing/CNativeRig.h"

namespace irisk {
namespace {

uint64_t Pack(uint32_t x, uint32_t y, uint32_t dx, uint32_t dy) {
  return uint64_t{x} | uint64_t{y} << 16 | uint64_t{dx} << 28 | uint64_t{dy} << 42;
}

constexpr uint32_t kDxNeutral = 57 * 32;  // dx = 0.5 pixel

class LineFitting : public ::testing::Test {
 protected:
  LineFitting() { GMSLoopInit(); }
  ~LineFitting() override { GMSLoopDeInit(); }

  /// 1200 matches on a 40 x 30 grid over 1280 x 960 pixels whose vertical offset is
  /// 1.5 + y / 64 pixels; every fortieth is 3 pixels off the line.
  std::vector<sCIspGMSPoint> Grid(uint32_t dxRaw = kDxNeutral, unsigned saturatedEvery = 0) {
    std::vector<sCIspGMSPoint> points;
    for (uint32_t i = 0; i < 1200; ++i) {
      const uint32_t rx = (i % 40) * 16;
      const uint32_t ry = (i / 40) * 16;
      uint32_t dy = 64 + ry;  // raw: (64 + ry) / 32 - 0.5 = 1.5 + y / 64
      if (i % 40 == 0) {
        dy += 96;
      }
      const bool saturated = saturatedEvery != 0 && i % saturatedEvery == 1;
      points.push_back({Pack(rx, ry, saturated ? dxRaw : kDxNeutral, dy)});
    }
    return points;
  }
  /// The mean offset of the matches on the line.
  static double CleanMeanDy(const std::vector<sCIspGMSPoint>& points) {
    double sum = 0;
    unsigned n = 0;
    for (unsigned j = 0; j < 300; ++j) {
      if ((4 * j) % 40 != 0) {
        sum += UnpackGMSPoint(points[4 * j]).dy;
        ++n;
      }
    }
    return sum / n;
  }

  vrm::CNativeRig rig_{{.channels = true}};
};

TEST_F(LineFitting, TheLineOfOffsetsIsFoundWithoutItsOutliers) {
  const std::vector<sCIspGMSPoint> points = Grid();
  double shift = -7;
  double multiplier = -7;
  double offset = -7;
  bool shiftValid = true;
  bool multiplierValid = false;
  bool offsetValid = false;
  GMSLineFittingCalcScaleOffset(1200, points.data(), 2.0, 632, 472, &shift, &multiplier, &offset,
                                &shiftValid, &multiplierValid, &offsetValid);
  ASSERT_TRUE(multiplierValid);
  EXPECT_NEAR(multiplier, 1.0 + 1.0 / 64, 1e-9);
  // The mean offset of the line's own points is more than the limit of 4.5 pixels.
  ASSERT_TRUE(offsetValid);
  EXPECT_GT(CleanMeanDy(points), 4.5);
  EXPECT_DOUBLE_EQ(offset, 4.5 * 2.0);
  // No match runs into the search range's ends: the shift keeps the caller's value.
  EXPECT_FALSE(shiftValid);
  EXPECT_EQ(shift, -7);
}

TEST_F(LineFitting, MatchesAtTheEndsOfTheSearchRangeAskForAShift) {
  struct sCase {
    uint32_t dxRaw;
    double shift;
  };
  // dx = -35 and dx = +50 pixels, on one match in five.
  const sCase cases[] = {{(56 + 1 - 35) * 32 - 16, 4.5}, {(56 + 50) * 32 + 16, -4.5}};
  for (const sCase& c : cases) {
    SCOPED_TRACE(c.dxRaw);
    const std::vector<sCIspGMSPoint> points = Grid(c.dxRaw, 5);
    ASSERT_NEAR(UnpackGMSPoint(points[1]).dx, c.shift > 0 ? -35 : 50, 1e-6);
    double shift = 0;
    double multiplier = 1;
    double offset = 0;
    bool valid[3] = {};
    GMSLineFittingCalcScaleOffset(1200, points.data(), 0.5, 632, 472, &shift, &multiplier, &offset,
                                  &valid[0], &valid[1], &valid[2]);
    ASSERT_TRUE(valid[0]);
    EXPECT_DOUBLE_EQ(shift, c.shift * 0.5);
  }
}

TEST_F(LineFitting, TooFewOrCrowdedMatchesGiveNothing) {
  const std::vector<sCIspGMSPoint> grid = Grid();
  // All matches in one corner of the frame.
  std::vector<sCIspGMSPoint> corner;
  for (uint32_t i = 0; i < 1200; ++i) {
    corner.push_back({Pack(i % 40, i / 40, kDxNeutral, 64 + i / 40)});
  }
  struct sCase {
    const std::vector<sCIspGMSPoint>* points;
    unsigned count;
  };
  const sCase cases[] = {{&grid, 539}, {&corner, 1200}};
  for (const sCase& c : cases) {
    SCOPED_TRACE(c.count);
    double values[3] = {11, 12, 13};
    bool valid[3] = {true, true, true};
    GMSLineFittingCalcScaleOffset(c.count, c.points->data(), 1.0, 632, 472, &values[0], &values[1],
                                  &values[2], &valid[0], &valid[1], &valid[2]);
    EXPECT_FALSE(valid[0] || valid[1] || valid[2]);
    EXPECT_EQ(values[0], 11);
    EXPECT_EQ(values[1], 12);
    EXPECT_EQ(values[2], 13);
  }
}

/// Matches spread over a 1280 x 960 frame whose vertical offset is slope * y + intercept with
/// noise, one in ten of them far off the line; `saturated` of them at the low end of the search.
std::vector<sCIspGMSPoint> NoisyLine(unsigned count, double slope, double intercept, double noise,
                                     double saturated, uint32_t seed) {
  std::mt19937 random(seed);
  std::uniform_int_distribution<uint32_t> column(0, 639);
  std::uniform_int_distribution<uint32_t> row(0, 479);
  std::normal_distribution<double> jitter(0, noise);
  std::uniform_real_distribution<double> outlier(3, 8);
  std::uniform_real_distribution<double> unit(0, 1);
  std::vector<sCIspGMSPoint> points;
  for (unsigned i = 0; i < count; ++i) {
    const uint32_t rx = column(random);
    const uint32_t ry = row(random);
    double dy = slope * 2 * ry + intercept + jitter(random);
    if (unit(random) < 0.1) {
      dy += unit(random) < 0.5 ? outlier(random) : -outlier(random);
    }
    // The engine's 14-bit field: 1/32 pixel, negative values from 8192 down.
    const long raw = std::lround((dy + 0.5) * 32);
    const uint32_t dyRaw = static_cast<uint32_t>(raw >= 0 ? raw : 8192 + raw);
    const uint32_t dxRaw = unit(random) < saturated ? (56 + 1 - 35) * 32 : kDxNeutral;
    points.push_back({Pack(rx, ry, dxRaw, dyRaw)});
  }
  return points;
}

TEST_F(LineFitting, TheAnswersAreThoseOfNumpysPolyfitOverTheKeptSamples) {
  if (!judge::Available()) {
    GTEST_SKIP() << "no numpy and scipy for /usr/bin/python3";
  }
  struct sCase {
    const char* name;
    unsigned count;
    double slope, intercept, noise, saturated, scale;
  };
  const sCase cases[] = {
      {"gentle slope", 1200, 0.004, 1.0, 0.2, 0, 1.5},
      {"falling line, ends of the search", 3000, -0.01, -2.0, 0.3, 0.08, 0.5},
      {"steep slope held to its limit", 2400, 0.04, -18.0, 0.1, 0, 1.0},
      {"offset held to its limit", 2400, 0.002, 6.0, 0.1, 0, 2.0},
      {"too small to count", 2000, 0.0003, 0.1, 0.05, 0, 1.0},
      {"one point short", 539, 0.004, 1.0, 0.2, 0, 1.0},
  };
  std::string json = "[";
  uint32_t seed = 5;
  for (const sCase& c : cases) {
    const std::vector<sCIspGMSPoint> points =
        NoisyLine(c.count, c.slope, c.intercept, c.noise, c.saturated, seed++);
    double shift = 0;
    double multiplier = 0;
    double offset = 0;
    bool valid[3] = {};
    GMSLineFittingCalcScaleOffset(c.count, points.data(), c.scale, 632, 472, &shift, &multiplier,
                                  &offset, &valid[0], &valid[1], &valid[2]);
    std::string words;
    for (const sCIspGMSPoint& p : points) {
      words += (words.empty() ? "" : ", ") + std::to_string(p.bits);
    }
    char tail[400];
    std::snprintf(tail, sizeof tail,
                  "\"scale\": %.17g, \"splitX\": 632, \"splitY\": 472, \"shift\": %.17g, "
                  "\"multiplier\": %.17g, \"offset\": %.17g, \"shiftValid\": %s, "
                  "\"multiplierValid\": %s, \"offsetValid\": %s}",
                  c.scale, shift, multiplier, offset, valid[0] ? "true" : "false",
                  valid[1] ? "true" : "false", valid[2] ? "true" : "false");
    json += std::string(json.size() > 1 ? ", " : "") + "{\"name\": \"" + c.name +
            "\", \"points\": [" + words + "], " + tail;
  }
  judge::ExpectJudged(__FILE__, "line_fitting_judge.py", json + "]");
}

TEST_F(LineFitting, TheRadixSortOrdersByDistanceAndSaturates) {
  std::vector<sUnpackedGMSPoint> points(6);
  std::vector<double> keys = {0.5, 5000.0, 0.001, 4294.967296, 0.25, 0.0};
  for (unsigned i = 0; i < points.size(); ++i) {
    points[i].x = static_cast<float>(i);
  }
  GMSRadixSort(0, 6, points.data(), keys.data(), 0x80000000u);
  EXPECT_EQ(keys[0], 0.0);
  EXPECT_EQ(keys[1], 0.001);
  EXPECT_EQ(keys[2], 0.25);
  EXPECT_EQ(keys[3], 0.5);
  // The two saturated keys stay together at the end, each with its own point.
  EXPECT_EQ(points[0].x, 5);
  EXPECT_EQ(points[3].x, 0);
  EXPECT_GE(keys[4], 4294.967295);
  EXPECT_GE(keys[5], 4294.967295);
}

}  // namespace
}  // namespace irisk
