/*
 * Tests the on-body decision first with hand-made 100 Hz windows and then with windows the engine
 * cuts from synthetic motion. A window goes in through Process, and Decide then gives the state
 * and its flag. The detector remembers earlier windows for its vote, so the number and order of
 * windows fed to one detector matter. Most cases use a ring length of one, where a single window
 * settles the state, and a fresh detector where history would disturb the result.
 */
#include "lumo/motion/activity/on_body.h"

#include <gtest/gtest.h>

#include <cmath>
#include <tuple>
#include <vector>

#include "lumo/motion/activity/activity_engine.h"
#include "lumo/motion/activity/tests/walk_fixture.h"

namespace lumo::motion::activity {
namespace {

using State = VorpelOnBodyDetector::State;

// A baseline in which the first band's feature alone can decide; tests change single fields of it.
// With these factors the logistic's argument is -6 + 4b, which is zero at b = 1.5.
sOnBodyParameters Parameters(uint8_t ringLength) {
  sOnBodyParameters p{};
  p.kind = 1;
  p.k[0] = -6;  // p = 0.5 at b = 1.5
  p.k[1] = 4;
  p.low = 0.01f;
  p.high = 0.6f;
  p.secondary = 1;
  p.probabilityThreshold = 0.5f;
  p.magnitudeThreshold = 1;
  p.ringLength = ringLength;
  p.outputThreshold = 0.5f;
  return p;
}

// A 100 Hz window lying flat, and a sum spectrum that puts `level` in every bin.
struct Window100 {
  explicit Window100(float level, float magnitude = 1) {
    channel.rate = 100;
    // Fills the whole window, so samples a test pushes afterwards displace the oldest ones.
    // Gravity sits on the negative z axis alone, which keeps the pitch constant.
    for (size_t i = 0; i < kWindow; ++i) {
      channel.axis[0].Push(0);
      channel.axis[1].Push(0);
      channel.axis[2].Push(-magnitude);
    }
    for (size_t k = 0; k < kBins; ++k) {
      flat[k] = 0;
      sum[k] = level;
    }
  }
  void Feed(VorpelOnBodyDetector& detector) const {
    detector.Process(channel, flat, flat, flat, sum);
  }
  sChannel channel;
  Spectrum flat;
  Spectrum sum;
};

// The level that gives the first band's feature x 100 = `b`.
float LevelFor(float b) {
  // Both ends of the band are included, hence the + 1. The feature is the band's total divided by
  // 8, so b = 50 needs a total of 4, spread evenly over the bins.
  const int bins = VorpelOnBodyDetector::kFirstBand[1] - VorpelOnBodyDetector::kFirstBand[0] + 1;
  return b / 100 * 8 / bins;
}

// Feeds exactly one window and decides once. Calling it repeatedly on the same detector fills the
// ring.
sOnBodyState DecideWith(VorpelOnBodyDetector& detector, float b) {
  Window100(LevelFor(b)).Feed(detector);
  return detector.Decide().value;
}

TEST(OnBody, WithoutParametersEveryWindowIsUndecided) {
  VorpelOnBodyDetector detector;
  sOnBodyParameters p = Parameters(1);
  detector.SetParameters(p);
  // Shows that the window is decided while the parameters are valid, so the undecided results
  // below come from kind = 0 alone.
  EXPECT_EQ(DecideWith(detector, 50).state, State::kOnBody);
  p.kind = 0;
  detector.SetParameters(p);
  for (float b : {0.0f, 50.0f, 1000.0f}) {
    const sOnBodyState s = DecideWith(detector, b);
    EXPECT_EQ(s.state, State::kUndecided);
    EXPECT_EQ(s.flag, 0u);
  }
}

TEST(OnBody, ASaturatedWindowIsOnBodyWhateverTheFeatures) {
  // The two magnitudes lie either side of 10 g. With a level of zero the features speak for off
  // body, so an on-body result can only come from the saturation.
  for (const auto& [magnitude, saturated] : {std::pair{12.0f, true}, std::pair{9.5f, false}}) {
    VorpelOnBodyDetector detector;
    detector.SetParameters(Parameters(1));
    // 231 samples above 10 g, or none.
    Window100 window(0, 1);
    for (size_t i = 0; i < 231; ++i) {
      window.channel.axis[2].Push(-magnitude);
    }
    window.Feed(detector);
    const auto decision = detector.Decide();
    EXPECT_EQ(decision.saturated, saturated) << magnitude;
    EXPECT_EQ(decision.value.state, saturated ? State::kOnBody : State::kOffBody) << magnitude;
    EXPECT_EQ(decision.value.flag, saturated ? 1u : 0u) << magnitude;
  }
  // 230 is not enough.
  VorpelOnBodyDetector detector;
  detector.SetParameters(Parameters(1));
  Window100 window(0, 1);
  // One sample fewer than above, at the same 12 g, pins the count at which saturation begins.
  for (size_t i = 0; i < 230; ++i) {
    window.channel.axis[2].Push(-12);
  }
  window.Feed(detector);
  EXPECT_FALSE(detector.Decide().saturated);
}

TEST(OnBody, TheRingVotesOnceItIsFull) {
  struct Case {
    const char* name;
    uint8_t latched;
    std::vector<float> features;  // b of each window, oldest first
    uint32_t state;
    uint32_t flag;
  };
  // b = 50 votes on body with p = 1 (above high), b = 0.5 off body with p = 0 (below low).
  const Case cases[] = {
      {"three of five", 0, {50, 0.5f, 50, 0.5f, 50}, State::kOnBody, 1},
      {"two of five", 0, {0.5f, 50, 0.5f, 50, 0.5f}, State::kOffBody, 0},
      {"latched, one of five, newest off", 1, {50, 0.5f, 0.5f, 0.5f, 0.5f}, State::kOnBody, 0},
      {"latched, one of five, newest on", 1, {0.5f, 0.5f, 0.5f, 0.5f, 50}, State::kOnBody, 1},
      {"latched, none of five", 1, {0.5f, 0.5f, 0.5f, 0.5f, 0.5f}, State::kOffBody, 1},  // 1 - p
      {"four windows are too few", 0, {50, 50, 50, 50}, State::kUndecided, 1},
  };

  for (const Case& c : cases) {
    VorpelOnBodyDetector detector;
    sOnBodyParameters p = Parameters(5);
    p.latched = c.latched;
    detector.SetParameters(p);
    sOnBodyState s{};
    // Only the decision after the last window is checked; those made while the ring was still
    // filling are overwritten.
    for (float b : c.features) {
      s = DecideWith(detector, b);
    }
    EXPECT_EQ(s.state, c.state) << c.name;
    EXPECT_EQ(s.flag, c.flag) << c.name;
  }
}

TEST(OnBody, TheLogisticBetweenTheThresholdsNeverGivesNaN) {
  VorpelOnBodyDetector detector;
  sOnBodyParameters p = Parameters(1);
  // Removes the feature from the logistic, leaving k[0] as its whole argument. exp(200) is beyond
  // a float, so both signs test the overflow.
  p.k[1] = 0;
  for (const auto& [k0, expected] :
       {std::pair{200.0f, 1.0f}, std::pair{-200.0f, 0.0f}, std::pair{0.0f, 0.5f}}) {
    p.k[0] = k0;
    detector.SetParameters(p);
    // b = 20 is a feature of 0.2, between low = 0.01 and high = 0.6, so the logistic is really
    // evaluated.
    DecideWith(detector, 20);
    EXPECT_FALSE(std::isnan(detector.probability())) << k0;
    EXPECT_NEAR(detector.probability(), expected, 1e-6) << k0;
  }
  // Families that trust the second feature alone.
  p.k[0] = -200;
  p.kind = 9;
  detector.SetParameters(p);
  Window100 window(LevelFor(20));
  window.sum[VorpelOnBodyDetector::kSecondBand[0]] = 8 * 1.5f;  // e = 150 > secondary x 100
  window.Feed(detector);
  EXPECT_EQ(detector.Decide().value.state, State::kOnBody);
}

TEST(OnBody, AWanderingPitchTurnsAnOnBodyDecisionOff) {
  for (const auto& [threshold, state, flag] :
       {std::tuple{0.1f, State::kOffBody, 1u}, std::tuple{1.0f, State::kOnBody, 1u}}) {
    VorpelOnBodyDetector detector;
    sOnBodyParameters p = Parameters(1);
    p.magnitudeCheck = 1;
    p.magnitudeThreshold = threshold;
    detector.SetParameters(p);
    // The pitch swings between about 0.1 and 0.3 rad: a ratio of about 0.22.
    Window100 window(LevelFor(50));
    // Replaces the whole x axis while y stays 0 and z stays -1. The pitch then alternates between
    // atan(0.31) = 0.30 and atan(0.1) = 0.10 rad.
    for (size_t i = 0; i < kWindow; ++i) {
      window.channel.axis[0].Push(i % 2 == 0 ? 0.31f : 0.1f);
    }
    window.Feed(detector);
    EXPECT_NEAR(detector.pitchRatio(), 0.22f, 0.02f);
    // b = 50 alone would say on body. The ratio of 0.22 exceeds the threshold of 0.1 and overturns
    // the state, but not 1.0; the flag stays 1 either way.
    const sOnBodyState s = detector.Decide().value;
    EXPECT_EQ(s.state, state) << threshold;
    EXPECT_EQ(s.flag, flag) << threshold;
  }
}

// The engine's own windows: worn or carried against lying on a table.
TEST(OnBody, TellsABodyFromATable) {
  struct Case {
    sim::Activity activity;
    sim::SyntheticParameters parameters;
    uint32_t truth;
  };
  // Off body does not mean motionless: a device stowed in a moving car counts as off, and one
  // merely held in the hand as on.
  const Case cases[] = {
      {sim::Activity::kStill, {}, State::kOffBody},
      {sim::Activity::kStill, {.roll = 0.3, .pitch = 0.2, .seed = 4}, State::kOffBody},
      {sim::Activity::kDrivingStowed, {.seed = 5}, State::kOffBody},
      {sim::Activity::kWalking, {.cadence = 2.0, .pitch = -1.4}, State::kOnBody},
      {sim::Activity::kWalking,
       {.cadence = 1.6, .bounce = 2.0, .roll = 0.5, .seed = 2},
       State::kOnBody},
      {sim::Activity::kRunning, {.cadence = 2.8, .bounce = 15}, State::kOnBody},
      {sim::Activity::kHandHeld, {.seed = 3}, State::kOnBody},
      {sim::Activity::kCycling, {.cadence = 1.2, .seed = 6}, State::kOnBody},
  };
  for (const Case& c : cases) {
    VorpelActivityEngine engine;
    VorpelOnBodyDetector detector;
    engine.AddConsumer(detector);
    detector.SetParameters(Parameters(5));
    const sim::SyntheticMotion motion(c.activity, c.parameters);
    uint32_t processed = 0;
    sOnBodyState s{State::kUndecided, 0};
    FeedBatches([&](double t) { return motion.At(t); }, 0, 40,
                [&](const sAccelSample* batch) {
                  engine.Batch(batch);
                  // Not every batch completes a window. Watching the counter gives one decision
                  // per window, as in the tests above, and the last one stands.
                  if (detector.processed() != processed) {
                    processed = detector.processed();
                    s = detector.Decide().value;
                  }
                });
    EXPECT_EQ(s.state, c.truth) << static_cast<int>(c.activity);
  }
}

}  // namespace
}  // namespace lumo::motion::activity
