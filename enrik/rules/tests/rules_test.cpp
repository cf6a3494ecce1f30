/*
 * Checks the rules with small worked cases: thresholds, clock grants, histogram shapes, sampler
 * records, PMU power and the power window. The inputs are plain values, so a case can be traced by
 * hand.
 */
#include <gmock/gmock.h>

#include "enrik/abi/sampler.h"
#include "enrik/rules/clock_grant.h"
#include "enrik/rules/histogram_shape.h"
#include "enrik/rules/pmu_channel.h"
#include "enrik/rules/power_window.h"
#include "enrik/rules/sampler_record.h"
#include "enrik/rules/threshold.h"

namespace enrik {
namespace {

using testing::ElementsAre;
using testing::FieldsAre;

TEST(Threshold, LoadMustLastAndLevelsStayInRange) {
  Threshold record{{{100, 2, 10, 0}, {}, {1, 0, 0, 0}}};
  const auto step = [&](uint8_t level, uint32_t value) {
    // `level` is the lambda's own copy, so the steps share just the record; -1 marks a step that
    // does not count yet.
    return enrik_threshold_step(record, level, value) ? level : -1;
  };
  // Braces evaluate from left to right, which the shared record relies on. The 5 turns the
  // direction, so the climb starts over and needs three samples; level 2 is the top and stays.
  EXPECT_THAT((std::vector{step(0, 100), step(0, 100), step(0, 5), step(0, 100), step(0, 100),
                           step(0, 100), step(2, 9)}),
              ElementsAre(-1, -1, 0, -1, -1, 1, 2));
}

TEST(ClockGrant, DithersOnlyWhenBothStaysAreLongEnough) {
  constexpr uint16_t kClocks[] = {100, 200, 300};
  EXPECT_THAT(GrantClock(kClocks, 150, 1000), FieldsAre(1, 150, 500, 500));
  // Half of 300 us is 150, under the shortest stay, so the lower level is granted.
  EXPECT_THAT(GrantClock(kClocks, 150, 300), FieldsAre(0, 100, 0, 0));
  // The upper stay would be 900 us and the lower 100, too short, so the upper level holds
  // throughout.
  EXPECT_THAT(GrantClock(kClocks, 290, 1000), FieldsAre(2, 300, 0, 0));
  EXPECT_THAT(GrantClock(kClocks, 201, 0), FieldsAre(2, 300, 0, 0));
  EXPECT_THAT(GrantClock(kClocks, 50, 1000), FieldsAre(0, 100, 0, 0));
  EXPECT_THAT(GrantClock(kClocks, 999, 1000), FieldsAre(2, 300, 0, 0));
  // The 0 ends the list, so the level cannot rise however much is wanted.
  EXPECT_THAT(GrantClock({{100, 0, 0}}, 999, 0), FieldsAre(0, 100, 0, 0));
}

TEST(HistogramShape, BucketsByOffsetOrShift) {
  EXPECT_EQ(HistogramShape::Linear(20, 25).word, 0x1929u);
  // A width of 100 does not fit six bits, so it is kept as 10 with decade 1.
  EXPECT_EQ(HistogramShape::Linear(10, 100).word, 0x4a15u);
  EXPECT_EQ(enrik_histogram_bucket({0x1929}, 499), 19u);
  EXPECT_EQ(enrik_histogram_bucket({0x1929}, 10000), 19u);
  const auto from_100 = HistogramShape::Linear(5, 10).From(100);
  EXPECT_EQ(enrik_histogram_bucket(from_100, 99), 0u);
  EXPECT_EQ(enrik_histogram_bucket(from_100, 110), 1u);
  EXPECT_EQ(enrik_histogram_bucket(HistogramShape::Linear(10, 1).Shifted(10), 3 * 1024), 3u);
}

TEST(SamplerRecord, PacksAcrossWordsAndDropsWhatDoesNotFit) {
  using namespace abi::sampler_format;
  const uint32_t rate = kOperation(kPerSecond) | kSampleWidth(32);
  SamplerRecord record;
  record.Append(rate | kOutputWidth(16), 1240, 1000, 2400);
  record.Append(rate | kOutputWidth(16) | kDecimal(1) | kExponent(-2), 1240, 1000, 2400);
  record.Append(kSampleWidth(8) | kShift(4) | kDifference(1) | kOutputWidth(16), 0xf350, 0x0100, 1);
  record.Append(kSampleWidth(64) | kOutputWidth(80), 0x1111'2222'3333'4444, 0, 1);
  record.Append(kSampleWidth(8) | kOutputWidth(8), 0xff, 0, 1);
  // 2400000 keeps its low 16 bits, 40704. The fourth field starts at bit 48 and fills the record
  // to bit 127, so the fifth is dropped.
  EXPECT_THAT((std::vector{record.word(0), record.word(1), record.word(2), record.word(3)}),
              ElementsAre(24000 << 16 | 40704, 0x4444'0025, 0x2222'3333, 0x1111));
}

TEST(PmuGroup, PowerIsCurrentTimesTheMeasuredOrAssumedVoltage) {
  const auto microwatts = [](std::initializer_list<std::pair<uint8_t, int32_t>> readings) {
    PmuGroup group;
    for (const auto& [kind, micro] : readings) {
      // The sum undoes Add's scaling and averaging, so that the channel reads `micro` again.
      group.Add({.kind = kind, .scale = 100}, micro / 100 * 4, 4,
                {.regulated = 800, .nominal = 1800}, {});
    }
    return group.microwatts();
  };
  using enum PmuChannel::Kind;
  EXPECT_EQ(microwatts({{kVoltage, 1'200'000}, {kCurrent, 500'000}}), 600'000);
  EXPECT_EQ(microwatts({{kCurrent, 500'000}}), 400'000);
  EXPECT_EQ(microwatts({{kCurrent, -500}}), 0);
  EXPECT_EQ(microwatts({{kLdoVoltage, 3'300'000}, {kLdoCurrent, 10'000}}), 33'000);
  EXPECT_EQ(microwatts({{kLdoCurrent, 10'000}}), 18'000);
  EXPECT_EQ(microwatts({{kPower, 250'000}}), 250'000);
}

TEST(PowerWindow, FollowsAStepWithItsTimeConstantAndThrottlesAboveTheTarget) {
  constexpr uint32_t kOne = 1 << 16;
  PowerWindow window{.tau = kOne, .target = 8 * kOne, .kp = kOne / 4, .ki = kOne};
  window.Prepare(10'000);
  PowerWindow::Result result{};
  for (int sample = 0; sample < 100; ++sample) {
    result = window.Add(10'000);
  }
  // 100 samples of 10 ms are one time constant, which brings the filter to 63.2% of 10 W.
  EXPECT_NEAR(result.filtered / 65536.0, 6.32, 0.05);
  EXPECT_EQ(result.level, 0u);
  for (int sample = 0; sample < 400; ++sample) {
    result = window.Add(10'000);
  }
  // Once the filter is past 8 W, the integral builds up until the clamp holds it at full scale.
  EXPECT_EQ(result.level, kOne);
}

}  // namespace
}  // namespace enrik
