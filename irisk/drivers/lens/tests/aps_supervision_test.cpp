// The focus loop's supervision arithmetic judged from outside: the temperature filter against its
// time constant, the windows against a two-pass standard deviation, the marks by their ages, and
// the recalibration record from bytes laid out by hand.
#include "irisk/drivers/lens/aps_supervision.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace irisk {
namespace {

TEST(ApsTemperatureFilter, StartsAtTheFirstReadingAndFollowsWithItsTimeConstant) {
  float filtered = -200.0f;
  filtered = ApsTemperatureFilterStep(filtered, 30.0f);
  EXPECT_FLOAT_EQ(filtered, 30.0f);
  // A step of 10 degrees: after 1000/2π samples the filter has covered 1 - 1/e of it.
  const int tau = static_cast<int>(std::lround(1000.0 / (2.0 * M_PI)));
  for (int i = 0; i < tau; ++i) {
    filtered = ApsTemperatureFilterStep(filtered, 40.0f);
  }
  EXPECT_NEAR(filtered - 30.0f, 10.0f * (1.0f - std::exp(-1.0f)), 0.05f);
}

TEST(ApsTemperatureFilter, AReadingThatIsNoNumberLeavesTheFilterWhereItWas) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  EXPECT_FLOAT_EQ(ApsTemperatureFilterStep(35.0f, nan), 35.0f);
  EXPECT_FLOAT_EQ(ApsTemperatureFilterStep(35.0f, std::numeric_limits<float>::infinity()), 35.0f);
  // A filter that was never started stays unstarted, and starts at the next good reading.
  EXPECT_LT(ApsTemperatureFilterStep(-200.0f, nan), kApsTemperatureUnfiltered);
  EXPECT_FLOAT_EQ(ApsTemperatureFilterStep(nan, 28.0f), 28.0f);
}

double TwoPassDeviation(const std::vector<float>& v) {
  double mean = 0.0;
  for (float x : v) {
    mean += x;
  }
  mean /= static_cast<double>(v.size());
  double sum = 0.0;
  for (float x : v) {
    sum += (x - mean) * (x - mean);
  }
  return std::sqrt(sum / static_cast<double>(v.size() - 1));
}

TEST(ApsStabilityWindow, HoldsTheDeviationOfTheLastSixteenSamples) {
  sApsStabilityWindow window{};
  std::vector<float> all;
  for (uint32_t i = 0; i < 50; ++i) {
    const float value = 40.0f * std::sin(0.7f * static_cast<float>(i)) + 3.0f;
    all.push_back(value);
    const uint32_t held = std::min<uint32_t>(i + 1, 16);
    ApsStabilityWindowPush(&window, i % 16, held, value);
    if (held >= 2) {
      const std::vector<float> last(all.end() - held, all.end());
      ASSERT_NEAR(window.deviation, TwoPassDeviation(last), 1e-3) << "sample " << i;
    }
  }
}

TEST(ApsStabilityWindow, ALensAtRestHasNoDeviationAndNoNaN) {
  sApsStabilityWindow window{};
  for (uint32_t i = 0; i < 64; ++i) {
    ApsStabilityWindowPush(&window, i % 16, std::min<uint32_t>(i + 1, 16), 123.456f);
    ASSERT_TRUE(std::isfinite(window.deviation)) << "sample " << i;
  }
  EXPECT_NEAR(window.deviation, 0.0f, 0.05f);
  EXPECT_NEAR(window.mean, 123.456f, 1e-3f);
}

TEST(ApsInstabilityMarks, AreConfirmedAfterTheirAgeAndCancelledBeforeIt) {
  constexpr uint64_t kAge = 40;
  sApsInstabilityMarks marks{};
  ApsInstabilityMark(&marks, 100);
  ApsInstabilityMark(&marks, 130);
  EXPECT_EQ(ApsInstabilityConfirm(&marks, 139, kAge), 0u);
  EXPECT_EQ(ApsInstabilityConfirm(&marks, 140, kAge), 1u);  // the mark of 100
  // A shock at 150 explains the mark of 130, which is younger than 40.
  ApsInstabilityCancel(&marks, 150, kAge);
  EXPECT_EQ(ApsInstabilityConfirm(&marks, 1000, kAge), 0u);
}

TEST(ApsInstabilityMarks, AFullRingOverwritesItsNewestSlot) {
  sApsInstabilityMarks marks{};
  for (uint64_t t = 0; t < sApsInstabilityMarks::kLength; ++t) {
    ApsInstabilityMark(&marks, t);
  }
  const uint16_t at = marks.index;
  ApsInstabilityMark(&marks, 5000);
  EXPECT_EQ(marks.index, at);
  EXPECT_EQ(marks.time[at], 5000u);
  // A confirmed slot is free again and the search finds it.
  EXPECT_EQ(ApsInstabilityConfirm(&marks, 5000, 4990), 11u);  // the marks of 0-10
  ApsInstabilityMark(&marks, 6000);
  EXPECT_EQ(marks.set[marks.index], 0);
}

TEST(ApsOffsetSchemes, EachSchemeRequestsItsChecks) {
  struct Row {
    uint32_t scheme;
    sApsOffsetScheme expected;
  };
  const Row rows[] = {{0, {0, 0, 0, 0}},
                      {1, {1, 1, 0, 0}},
                      {2, {0, 1, 1, 1}},
                      {3, {1, 1, 1, 0}},
                      {4, {1, 1, 1, 1}}};
  for (const Row& row : rows) {
    const sApsOffsetScheme* got = ApsOffsetSchemeGet(row.scheme);
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(std::memcmp(got, &row.expected, sizeof(row.expected)), 0) << row.scheme;
  }
  EXPECT_EQ(ApsOffsetSchemeGet(5), nullptr);
  EXPECT_EQ(ApsOffsetSchemeGet(0xFFFFFFFF), nullptr);
}

TEST(ApsSaturation, JudgesTheSensorsAtTheEdgesOfTheirRange) {
  struct Case {
    int16_t extremes[4];  // smallest and largest E, then W
    bool saturated;
    bool hard;
  };
  const Case cases[] = {
      {{-1446, 1446, -1446, 1446}, false, false},  // the limits themselves are linear
      {{-1447, 100, -20, 30}, true, false},
      {{-10, 20, -30, 1447}, true, false},
      {{-2045, 20, -30, 40}, true, false},
      {{-2046, 20, -30, 40}, true, true},
      {{-10, 20, -30, 2046}, true, true},
      {{5, 5, -30, 40}, true, false},  // a signal that never moved
      {{-10, 20, 7, 7}, true, false},
  };
  for (const Case& c : cases) {
    const sApsSaturation verdict = ApsSaturationJudge(c.extremes);
    EXPECT_EQ(verdict.saturated, c.saturated) << c.extremes[0] << " " << c.extremes[3];
    EXPECT_EQ(verdict.hard, c.hard) << c.extremes[0] << " " << c.extremes[3];
  }
}

// Writes the fields at the positions of one layout, as the host's tools lay them out.
std::vector<uint8_t> Record(size_t length, size_t type, size_t values) {
  std::vector<uint8_t> r(length, 0xEE);
  r[type] = 7;
  const uint8_t fields[] = {
      0xFF, 0x38,              // A = -200
      0x01, 0x2C,              // B = 300
      0x00, 0x05,              // C = 5
      0x03, 0x80,              // float 0 = 896 / 256 = 3.5
      0x00, 0x40,              // float 1 = 0.25
      0x78, 0x56, 0x34, 0x12,  // the offset word, little-endian
      0xFF, 0xE0,              // OIS X = -32 / 16 = -2
      0x00, 0x30,              // OIS Y = 3
  };
  std::memcpy(r.data() + values, fields, sizeof(fields));
  return r;
}

TEST(ApsRecalibration, DecodesEitherLayoutByProject) {
  struct Case {
    uint32_t project;
    uint32_t version;
    size_t length;
    size_t type;
    size_t values;
  };
  const Case cases[] = {
      {14, 0, 50, 29, 32},  // layout A
      {13, 22, 50, 29, 32},
      {25, 0, 25, 4, 7},  // layout B
      {13, 21, 25, 4, 7},
  };
  for (const Case& c : cases) {
    const std::vector<uint8_t> bytes = Record(c.length, c.type, c.values);
    sApsRecalibration r{};
    ASSERT_TRUE(ApsRecalibrationDecode(bytes.data(), bytes.size(), c.project, c.version, &r))
        << c.project;
    EXPECT_EQ(r.type, 7);
    EXPECT_EQ(r.valueA, -200);
    EXPECT_EQ(r.valueB, 300);
    EXPECT_EQ(r.valueC, 5);
    EXPECT_FLOAT_EQ(r.floats[0], 3.5f);
    EXPECT_FLOAT_EQ(r.floats[1], 0.25f);
    EXPECT_EQ(r.offsetWord, 0x12345678u);
    EXPECT_FLOAT_EQ(r.oisX, -2.0f);
    EXPECT_FLOAT_EQ(r.oisY, 3.0f);
  }
}

TEST(ApsRecalibration, AnUnknownProjectOrAShortRecordLeavesTheStoredOne) {
  sApsRecalibration stored{};
  stored.type = 1;
  stored.offsetWord = 99;
  const std::vector<uint8_t> a = Record(50, 29, 32);
  EXPECT_FALSE(ApsRecalibrationDecode(a.data(), a.size(), 77, 0, &stored));
  EXPECT_FALSE(ApsRecalibrationDecode(a.data(), 49, 14, 0, &stored));
  const std::vector<uint8_t> b = Record(25, 4, 7);
  EXPECT_FALSE(ApsRecalibrationDecode(b.data(), 24, 25, 0, &stored));
  EXPECT_EQ(stored.type, 1);
  EXPECT_EQ(stored.offsetWord, 99u);
}

TEST(ApsRecalibration, TheStabiliserPositionBelongsToItsProjectsOnly) {
  for (uint32_t project : {25u, 23u, 35u, 44u, 49u, 57u, 88u, 24u, 36u, 54u, 60u, 63u}) {
    EXPECT_TRUE(ApsRecalibrationHasOisPosition(project)) << project;
  }
  for (uint32_t project : {13u, 14u, 26u, 0u}) {
    EXPECT_FALSE(ApsRecalibrationHasOisPosition(project)) << project;
  }
}

}  // namespace
}  // namespace irisk
