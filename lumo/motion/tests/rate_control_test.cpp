// The decimated gyro's choice of interval, and the barometer's rate and correction.

#include <gtest/gtest.h>

#include "lumo/motion/baseband_motion_state.h"
#include "lumo/motion/gyro_interval.h"
#include "lumo/motion/pressure_rate.h"

namespace lumo::motion {
namespace {

TEST(GyroInterval, TheNearestRateIsChosenWithItsBoundsAndDecimation) {
  struct Case {
    uint32_t measured;
    uint32_t nominal;
    uint16_t lower, upper;
    uint32_t every;
  };
  const Case cases[] = {
      {4000, 5000, 3750, 7500, 4},       // 4 ms is nearest 5 ms
      {1125, 1250, 1125, 1875, 16},      // a tie takes the longer interval
      {900, 1000, 0, 1125, 20},          // nothing below the quickest
      {26000, 20000, 15000, 0xffff, 1},  // nothing above the slowest
      {10000, 10000, 7500, 15000, 2},
  };
  for (const Case& c : cases) {
    const sGyroInterval choice = SelectGyroInterval(c.measured);
    EXPECT_EQ(choice.nominalUs, c.nominal) << c.measured;
    EXPECT_EQ(choice.lowerUs, c.lower) << c.measured;
    EXPECT_EQ(choice.upperUs, c.upper) << c.measured;
    EXPECT_EQ(choice.every, c.every) << c.measured;
    EXPECT_FALSE(choice.passThrough);
  }
  // 30 Hz is slower than the output: every sample passes.
  const sGyroInterval slow = SelectGyroInterval(33333);
  EXPECT_TRUE(slow.passThrough);
  EXPECT_EQ(slow.nominalUs, 33333u);
  EXPECT_EQ(slow.lowerUs, 28571);
  EXPECT_EQ(slow.every, 1u);
}

constexpr uint32_t kStill = 0x1;
constexpr uint32_t kWalking = 0x10;

TEST(PressureRate, DemandStartsFastAndMovementSpeedsUpOnlyAfterTwoSeconds) {
  PressureRateControl rate;
  EXPECT_EQ(rate.setDemand(true), PressureRateControl::kFastUs);
  EXPECT_EQ(rate.setDemand(true), std::nullopt);
  // Stationary for 5 s slows it down; the first class sets the reference.
  EXPECT_EQ(rate.onActivity(kStill, 1000000), std::nullopt);
  EXPECT_EQ(rate.onActivity(kStill, 6000000), std::nullopt);
  EXPECT_EQ(rate.onActivity(kStill, 6000001), PressureRateControl::kSlowUs);
  // Moving for exactly 2 s keeps it slow; a microsecond more makes it fast.
  EXPECT_EQ(rate.onActivity(kWalking, 8000001), std::nullopt);
  EXPECT_EQ(rate.onActivity(kWalking, 8000002), PressureRateControl::kFastUs);
  // A still class in between starts the two seconds again.
  EXPECT_EQ(rate.onActivity(kStill, 9000000), std::nullopt);
  EXPECT_EQ(rate.setDemand(false), 0u);
  EXPECT_EQ(rate.onActivity(kWalking, 20000000), std::nullopt);
}

TEST(PressureRate, TheAlwaysOnOptionWaitsAMinuteAndRunsWithoutTheExpectedPart) {
  PressureRateControl rate;
  rate.setRateControlAllowed(false);
  rate.setDemand(true);
  EXPECT_EQ(rate.onActivity(kStill, 1000000), std::nullopt);
  EXPECT_EQ(rate.onActivity(kStill, 90000000), std::nullopt);  // not allowed: stays fast
  rate.setAlwaysOn(true);
  EXPECT_EQ(rate.onActivity(kStill, 91000000), std::nullopt);
  EXPECT_EQ(rate.onActivity(kWalking, 92000000), std::nullopt);
  EXPECT_EQ(rate.onActivity(kStill, 152000000), std::nullopt);
  EXPECT_EQ(rate.onActivity(kStill, 152000001), PressureRateControl::kSlowUs);
}

TEST(PressureCorrection, RawReadingsBecomePascalsWithTheHostsFit) {
  const sPressureCorrection none;
  EXPECT_FLOAT_EQ(none.Correct(6553600, 25 << 16), 100000);
  const sPressureCorrection fit{.coefficient = 10, .offset = 50, .temperatureCap = 20};
  EXPECT_FLOAT_EQ(fit.Correct(6553600, 25 << 16), 100000 + 50 - 10 * 20);
  // Below zero the temperature is negative, and the correction adds.
  EXPECT_FLOAT_EQ(fit.Correct(6553600, -(5 << 16)), 100000 + 50 + 10 * 5);
}

}  // namespace
}  // namespace lumo::motion

namespace lumo::motion {
namespace {

TEST(BasebandMotionState, EachClassHasItsStateAndAnUnclassifiedOneIsOne) {
  struct Case {
    uint32_t activityClass;
    uint32_t state;
  };
  const Case cases[] = {{1, 0},        {2, 0},       {16, 2},      {64, 2},
                        {12, 4},       {0x100, 3},   {0x4000, 3},  {0x71000, 3},
                        {0x81000, 3},  {0x90040, 2}, {0xC0010, 2}, {0xD000C, 4},
                        {0x100000, 4}, {0, 1},       {3, 1},       {0x5000, 1}};
  for (const Case& c : cases) {
    EXPECT_EQ(BasebandMotionState(true, c.activityClass), c.state) << std::hex << c.activityClass;
  }
  EXPECT_EQ(BasebandMotionState(false, 0x71000), 1u);
}

}  // namespace
}  // namespace lumo::motion
