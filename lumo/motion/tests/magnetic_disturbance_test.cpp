// The disturbance tracker against fields of known behaviour: a clean field keeps its strength as
// the device turns through it; a disturbed one changes its strength with the direction.
#include "lumo/motion/magnetic_disturbance.h"

#include <gtest/gtest.h>

#include <cmath>

namespace lumo::motion {
namespace {

constexpr uint64_t kSampleUs = 20'000;  // 50 Hz

struct Device {
  MagneticDisturbanceTracker tracker;
  uint64_t t = 1'000'000;
  double heading = 0;
};

// The calibrated field seen by a device turning about its z axis at `rate` rad/s, with a dip of
// 60 degrees; `strength(heading)` scales it.
template <typename Strength>
void Turn(Device& device, double seconds, double rate, Strength strength, float quality,
          uint8_t level, int* validSamples = nullptr) {
  MagneticDisturbanceTracker& tracker = device.tracker;
  double& heading = device.heading;
  uint64_t& t = device.t;
  for (int i = 0; i < static_cast<int>(seconds * 50); ++i) {
    heading += rate * 0.02;
    const double s = strength(heading);
    const sVec3 field{static_cast<float>(s * 0.5 * std::cos(heading)),
                      static_cast<float>(-s * 0.5 * std::sin(heading)),
                      static_cast<float>(-s * 0.866)};
    t += kSampleUs;
    tracker.Update(field, t, quality, level);
    if (validSamples != nullptr && tracker.valid()) {
      ++*validSamples;
    }
  }
}

TEST(MagneticDisturbance, TurningThroughACleanFieldProvesIt) {
  Device device;
  device.tracker.Reset();
  const MagneticDisturbanceTracker& tracker = device.tracker;
  auto clean = [](double) { return 1.0; };
  Turn(device, 2, 0, clean, 0.9f, 5);  // resting: nothing proved yet
  EXPECT_FALSE(tracker.unstable());
  EXPECT_FALSE(tracker.valid());
  int valid = 0;
  Turn(device, 4, 1.0, clean, 0.9f, 5, &valid);  // a turn of 57 degrees a second
  EXPECT_TRUE(tracker.unstable());
  EXPECT_TRUE(tracker.disturbed());
  EXPECT_GT(valid, 150);
}

TEST(MagneticDisturbance, AFieldWhoseStrengthFollowsTheHeadingIsNotTrusted) {
  Device device;
  device.tracker.Reset();
  // A steel beam: the strength swings by 25 % as the device turns.
  auto beam = [](double heading) { return 1.0 + 0.25 * std::sin(2 * heading); };
  int valid = 0;
  Turn(device, 2, 0, beam, 0.9f, 5);
  Turn(device, 6, 1.0, beam, 0.9f, 5, &valid);
  EXPECT_LT(valid, 20);
}

TEST(MagneticDisturbance, APoorCalibrationLeavesTheDecisionToItsGates) {
  Device device;
  device.tracker.Reset();
  auto beam = [](double heading) { return 1.0 + 0.25 * std::sin(2 * heading); };
  for (const auto& [quality, level] : {std::pair{0.5f, uint8_t{5}}, std::pair{0.9f, uint8_t{4}}}) {
    int valid = 0;
    Turn(device, 2, 1.0, beam, quality, level, &valid);
    EXPECT_EQ(valid, 100) << quality << " " << int{level};
  }
}

TEST(MagneticDisturbance, ToleranceWidensOnlyAfterThreeMinutesWithoutAQuietField) {
  Device device;
  device.tracker.Reset();
  const MagneticDisturbanceTracker& tracker = device.tracker;
  auto strong = [](double) { return 1.15; };  // 15 % too strong, everywhere
  Turn(device, 170, 0, strong, 0.9f, 5);
  EXPECT_FLOAT_EQ(tracker.tolerance(), 0.1f);
  Turn(device, 30, 0, strong, 0.9f, 5);
  // 200 s at 1/1800 a second on top of 0.1.
  EXPECT_NEAR(tracker.tolerance(), 0.1f + 200.0f / 1800, 0.002f);
  Turn(device, 600, 0, strong, 0.9f, 5);
  EXPECT_FLOAT_EQ(tracker.tolerance(), 0.3f);
  auto clean = [](double) { return 1.0; };
  Turn(device, 1, 0, clean, 0.9f, 5);
  EXPECT_FLOAT_EQ(tracker.tolerance(), 0.1f);
}

}  // namespace
}  // namespace lumo::motion
