// The sensors' test values, rate tables and power log.

#include "lumo/sensors/values/values.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "lumo/kalp/log.h"
#include "lumo/sensors/values/power_log.h"

namespace lumo {

// The firmware stops here; the tests see an exception.
void Kalp_assert_fail(const char* file, int line, uint64_t) {
  throw std::runtime_error(std::string(file) + ":" + std::to_string(line));
}

namespace {

TEST(SensorValues, TheSeededSequenceIsTheLinearCongruentialOne) {
  seedRandom(1);
  EXPECT_EQ(nextRandom(), 1103515245u + 12345u);
  EXPECT_EQ(nextRandom(), (1103515245u + 12345u) * 1103515245u + 12345u);
}

TEST(SensorValues, ModifiersReplaceAddOrMultiply) {
  struct Case {
    ValueModifier modifier;
    int32_t in;
    int32_t out;
  };
  const Case cases[] = {
      {{ValueModifier::kNone, ValueModifier::kReplace, 9.0f, 0}, 123, 123},
      {{ValueModifier::kConstant, ValueModifier::kAdd, 1.5f, 0}, 1000, 1000 + 98304},
      {{ValueModifier::kConstant, ValueModifier::kReplace, -2.0f, 0}, 1000, -131072},
      {{ValueModifier::kConstant, ValueModifier::kMultiply, 0.5f, 0}, 65536, 32768},
      // Uniform noise of width 0 is no noise: only a.
      {{ValueModifier::kUniformNoise, ValueModifier::kAdd, 0.25f, 0}, 0, 0},
      {{ValueModifier::kConstant, static_cast<ValueModifier::Combination>(7), 3.0f, 0}, 42, 42},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(modifyFixed(c.modifier, c.in), c.out) << c.modifier.kind << " " << c.in;
  }
}

TEST(SensorValues, UniformNoiseStaysWithinItsWidth) {
  seedRandom(7);
  const ValueModifier noise{ValueModifier::kUniformNoise, ValueModifier::kAdd, 0, 1000};
  for (int i = 0; i < 1000; ++i) {
    const int32_t v = modifyFixed(noise, 0);
    EXPECT_GE(v, -500);
    EXPECT_LT(v, 500);
  }
}

TEST(SensorValues, GaussianNoiseHasItsMeanAndSpread) {
  seedRandom(11);
  double sum = 0;
  double squares = 0;
  constexpr int kCount = 20000;
  for (int i = 0; i < kCount; ++i) {
    const double g = gaussian(3.0f, 2.0f);
    sum += g;
    squares += g * g;
  }
  const double mean = sum / kCount;
  EXPECT_NEAR(mean, 3.0, 0.1);
  EXPECT_NEAR(std::sqrt(squares / kCount - mean * mean), 2.0, 0.1);
}

TEST(SensorValues, RateTablesGiveTheNearestRowOrTheLast) {
  const RateRow<uint32_t> table[] = {{10, 1}, {20, 2}, {40, 4}};
  EXPECT_EQ(lookupAtLeast<uint32_t>(table, 15).value, 2u);
  EXPECT_EQ(lookupAtLeast<uint32_t>(table, 99).value, 4u);
  EXPECT_EQ(lookupAtMost<uint32_t>(table, 15).value, 1u);
  EXPECT_EQ(lookupAtMost<uint32_t>(table, 5).value, 4u);
  EXPECT_EQ(lookupEqual<uint32_t>(table, 20), 2u);
  EXPECT_FALSE(lookupEqual<uint32_t>(table, 21).has_value());
}

uint64_t now = 0;
uint64_t Now() { return now; }

TEST(SensorPowerLog, ValuesSelectStatesByDescendingThresholds) {
  PowerLog::StateRecord records[3] = {};
  const uint32_t thresholds[] = {100, 50, 10};
  PowerLog log(Now, records, thresholds, 0);
  now = 1000;
  log.reset();
  struct Case {
    uint32_t value;
    uint32_t state;
  };
  for (const Case c : {Case{75, 1}, Case{120, 2}, Case{5, 2}, Case{0, 0}}) {
    log.selectByValue(c.value);
    EXPECT_EQ(log.state(), c.state) << c.value;
  }
}

TEST(SensorPowerLog, TimeAndEntriesAreCountedPerState) {
  PowerLog::StateRecord records[2] = {};
  PowerLog log(Now, records, {}, 0);
  now = 0;
  log.reset();
  now = 30;
  log.setState(1);
  now = 100;
  log.setState(1);  // the same state: time, but no entry
  now = 150;
  EXPECT_EQ(log.read(1).ticks, 120u);
  EXPECT_EQ(log.read(1).entries, 1u);
  EXPECT_EQ(log.read(0).ticks, 30u);
  EXPECT_EQ(log.read(0).entries, 1u);

  PowerLog empty(Now, {}, {}, 0);
  EXPECT_THROW(empty.read(0), std::runtime_error);
}

}  // namespace
}  // namespace lumo
