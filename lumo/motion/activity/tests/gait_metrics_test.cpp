// Gait metrics against a scripted walker: the centre of mass rises and falls once per step by a
// known excursion, the two feet take steps of slightly different lengths, and the hand-held
// device yaws with the pelvis once per stride. Device motion arrives at 200 Hz.
#include "lumo/motion/activity/gait_metrics.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace lumo::motion::activity {
namespace {

constexpr double kPi = 3.14159265358979;
constexpr double kG = 9.80665;

struct Walker {
  double leftStep = 0.52;   // s
  double rightStep = 0.48;  // s
  double excursion = 0.05;  // m, of the centre over a step
  double sway = 0.06;       // rad, of the yaw either side
  double seconds = 60;
  double turnRate = 0;  // rad/s, of a curve walked
  bool still = false;
};

// Where in the walk `t` falls: the step's index, its phase 0..1 and its duration.
struct StepPhase {
  int index;
  double phase;
  double duration;
};
StepPhase PhaseAt(const Walker& w, double t) {
  const double stride = w.leftStep + w.rightStep;
  const int strides = static_cast<int>(t / stride);
  const double inStride = t - strides * stride;
  if (inStride < w.leftStep) {
    return {2 * strides, inStride / w.leftStep, w.leftStep};
  }
  return {2 * strides + 1, (inStride - w.leftStep) / w.rightStep, w.rightStep};
}

std::vector<sGaitRecord> Walk(const Walker& w, float height = 1.75f) {
  std::vector<sGaitRecord> records;
  VorpelGaitMetrics gait;
  gait.SetBody(height, true, 0, false);
  gait.SetForwarder(
      [](void* user, const sGaitRecord& record) {
        static_cast<std::vector<sGaitRecord>*>(user)->push_back(record);
      },
      &records);
  for (int i = 0; i < static_cast<int>(w.seconds * 200); ++i) {
    const double t = 1.0 + i * 0.005;
    const StepPhase s = PhaseAt(w, t);
    // z = -(h/2) cos(2 pi phase) + (h/16) cos(4 pi phase): lowest at the heel strike, sharper
    // than a sine. Its second derivative is the upward acceleration.
    const double omega = 2 * kPi / s.duration;
    double up = w.still ? 0
                        : w.excursion / 2 * omega * omega * std::cos(omega * s.phase * s.duration) -
                              w.excursion / 16 * 4 * omega * omega *
                                  std::cos(2 * omega * s.phase * s.duration);
    // The yaw swings once per stride: +sway after the left step, -sway after the right.
    const double yaw = w.still ? 0 : w.sway * std::sin(kPi * (s.index + s.phase)) + w.turnRate * t;
    const double yawRate =
        w.still ? 0 : w.sway * kPi / s.duration * std::cos(kPi * (s.index + s.phase)) + w.turnRate;
    sDeviceMotionSample sample{};
    // Held flat, face up: the attitude is the yaw alone.
    sample.attitude[2] = static_cast<float>(std::sin(yaw / 2));
    sample.attitude[3] = static_cast<float>(std::cos(yaw / 2));
    // The firmware's user acceleration is the negative of the motion, in g.
    sample.userAcceleration[2] = static_cast<float>(-up / kG);
    sample.rotationRate[2] = static_cast<float>(yawRate);
    sample.timestamp = static_cast<uint64_t>(t * 1e6);
    gait.Feed(sample);
  }
  return records;
}

// The inverted pendulum of the legs: a rise h over a leg of 0.55 height spans a chord.
double PendulumSpeed(double h, double step, double height) {
  const double leg = 0.55 * height;
  return 2 * std::sqrt(2 * leg * h - h * h) / step;
}

TEST(GaitMetrics, AlternatingWalkGivesOneRecordPerStrideWithItsTimes) {
  const Walker walker;
  const std::vector<sGaitRecord> records = Walk(walker);
  // 60 s of 1 s strides; the first few go to filling the windows and the step history.
  ASSERT_GE(records.size(), 50u);
  ASSERT_LE(records.size(), 60u);
  // The marks sit a quarter cycle before each heel strike, so a measured step blends a quarter
  // of the one before into its own: 0.49 and 0.51 s here.
  const bool shortFirst = records[0].stepDurations[0] < records[0].stepDurations[1];
  for (const sGaitRecord& r : records) {
    EXPECT_EQ(r.type, 49);
    EXPECT_NEAR(r.stridePeriod, walker.leftStep + walker.rightStep, 0.02);
    // Every record ends on the same foot.
    EXPECT_EQ(r.stepDurations[0] < r.stepDurations[1], shortFirst);
    EXPECT_NEAR(std::fabs(r.stepDurations[0] - r.stepDurations[1]), 0.02, 0.01);
    EXPECT_EQ(r.turnDirection, sGaitRecord::kNoTurn);
  }
}

TEST(GaitMetrics, ACurveGivesTheTurnsDirection) {
  for (const double rate : {0.3, -0.3}) {
    Walker walker;
    walker.turnRate = rate;
    const std::vector<sGaitRecord> records = Walk(walker);
    ASSERT_GE(records.size(), 40u) << rate;
    EXPECT_EQ(records.back().turnDirection,
              rate > 0 ? sGaitRecord::kTurnPositive : sGaitRecord::kTurnNegative);
  }
}

TEST(GaitMetrics, SpeedFollowsThePendulumOfTheScriptedRise) {
  for (double excursion : {0.03, 0.05}) {
    Walker walker;
    walker.excursion = excursion;
    const std::vector<sGaitRecord> records = Walk(walker);
    ASSERT_GE(records.size(), 40u) << excursion;
    const double expected = 0.742 * PendulumSpeed(excursion, walker.rightStep, 1.75) + 0.11;
    double mean = 0;
    for (const sGaitRecord& r : records) {
      mean += r.speed;
    }
    mean /= static_cast<double>(records.size());
    EXPECT_NEAR(mean, expected, 0.05 * expected) << excursion;
    // The step length is the speed over the step rate (two steps a second).
    EXPECT_NEAR(records.back().stepLength, records.back().speed / 2.0, 0.05) << excursion;
  }
}

TEST(GaitMetrics, WalksThatDoNotAlternateAreCountedAndDropped) {
  struct Case {
    const char* name;
    Walker walker;
  };
  Walker symmetric;
  symmetric.leftStep = symmetric.rightStep = 0.5;
  Walker rigid;  // a device that bobs without the pelvis's yaw
  rigid.sway = 0;
  Walker standing;
  standing.still = true;
  for (const Case& c :
       {Case{"symmetric", symmetric}, Case{"rigid", rigid}, Case{"standing", standing}}) {
    EXPECT_TRUE(Walk(c.walker).empty()) << c.name;
  }
}

TEST(GaitMetrics, RunningTooFastForAWalkIsRejected) {
  // 3 steps a second with a large bounce: above the cadence limit.
  Walker fast;
  fast.leftStep = 0.35;
  fast.rightStep = 0.32;
  fast.excursion = 0.08;
  EXPECT_TRUE(Walk(fast).empty());
}

TEST(GaitMetrics, BodyRelationsAndBins) {
  VorpelGaitMetrics gait;
  gait.SetBody(1.7f, true, 0, false);
  EXPECT_NEAR(gait.SpeedLimit(), 2.3073f, 1e-3f);
  EXPECT_EQ(gait.Bmi(), 0.0f);
  gait.SetBody(1.7f, true, 200, true);
  EXPECT_EQ(gait.Bmi(), 45.0f);
  gait.SetBody(1.7f, true, 65, true);
  EXPECT_NEAR(gait.Bmi(), 65 / (1.7f * 1.7f), 1e-4f);
  EXPECT_EQ(VorpelGaitMetrics::SpeedBin(0.5f), 0);
  EXPECT_EQ(VorpelGaitMetrics::SpeedBin(1.0f), 2);
  EXPECT_EQ(VorpelGaitMetrics::SpeedBin(1.6f), 3);
  EXPECT_EQ(VorpelGaitMetrics::SpeedBin(1.61f), -1);
  // A rise that slow steps could not carry is mostly the hand's: the speed comes out lower than
  // the chord of the whole rise.
  const float slow = gait.PendulumSpeed(0.08f, 0.9f);
  EXPECT_GT(slow, 0.0f);
  EXPECT_LT(slow, PendulumSpeed(0.08, 0.9, 1.7) * 0.9);
  EXPECT_NEAR(gait.PendulumSpeed(0.05f, 0.5f), PendulumSpeed(0.05, 0.5, 1.7), 1e-3);
  // No previous change: a symmetric stride is even odds; a longer first step tips it.
  EXPECT_NEAR(VorpelGaitMetrics::SideProbability(0.5f, 0.5f, 0.3f, 0.5f, 0.5f, 0.3f), 0.5017f,
              1e-4f);
  EXPECT_LT(VorpelGaitMetrics::SideProbability(0.55f, 0.45f, 0.3f, 0.45f, 0.55f, 0.3f), 0.4999f);
}

}  // namespace
}  // namespace lumo::motion::activity
