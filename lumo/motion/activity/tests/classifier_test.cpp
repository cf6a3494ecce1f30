/*
 * Checks the way from class likelihoods to an activity in separate pieces: the posterior update,
 * the decision rule, the logistic and spectral scores, and the state machine that publishes a
 * class. The decision tests set the posterior directly, without sensor data, while the model test
 * drives a whole engine with synthetic walking. The state machine cases either post single events
 * or hand over window records. A machine keeps its state between calls, so each case builds its
 * own.
 */
#include "lumo/motion/activity/classifier.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

#include "lumo/motion/activity/activity_engine.h"
#include "lumo/motion/activity/activity_state_machine.h"
#include "lumo/motion/activity/messages.h"
#include "lumo/motion/activity/records.h"
#include "lumo/motion/activity/tests/walk_fixture.h"

namespace lumo::motion::activity {
namespace {

/// The posterior after one update from the equal prior is the likelihoods, normalised.
uint32_t DecideWith(std::initializer_list<std::pair<uint32_t, float>> posteriors) {
  MotionClassPosterior posterior(kMotionClassModel);
  float likelihoods[kClasses];
  float rest = 1;
  for (const auto& [type, p] : posteriors) {
    rest -= p;
  }
  // What the listed classes leave over is split evenly among the others, so the likelihoods
  // already sum to one and normalising leaves them as they are. With 0.5 and 0.3 listed, the
  // remaining classes share 0.2. The listed types must be distinct, present in the model and fewer
  // than kClasses, or the sum is off or the division is by zero.
  const float share = rest / static_cast<float>(kClasses - posteriors.size());
  for (size_t i = 0; i < kClasses; ++i) {
    likelihoods[i] = share;
    for (const auto& [type, p] : posteriors) {
      if (kMotionClassModel.types[i] == type) {
        likelihoods[i] = p;
      }
    }
  }
  posterior.Update(likelihoods);
  return DecideActivity(posterior, kMotionClassModel);
}

TEST(ActivityClassifier, TheDecisionRuleTakesRelatedRunnersUp) {
  struct Case {
    std::initializer_list<std::pair<uint32_t, float>> posteriors;
    uint32_t decided;
  } const cases[] = {
      {{{kTypeDrivingArm, 0.5f}, {kTypeDrivingStowed, 0.3f}}, kTypeDrivingArm},  // 0.8 > 0.75
      {{{kTypeWalking, 0.5f}, {kTypeRunning, 0.4f}}, kTypeNone},  // two pedestrian classes
      {{{kTypeWalking, 0.5f}}, kTypeNone},                        // the threshold itself
      {{{kTypeWalking, 0.6f}}, kTypeWalking},
      {{{0x20080, 0.26f}}, 0x20080u},  // class 0 needs only a quarter
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DecideWith(c.posteriors), c.decided);
  }
}

TEST(ActivityClassifier, AnUnderflowingPosteriorDecidesNothing) {
  MotionClassPosterior posterior(kMotionClassModel);
  const float nothing[kClasses] = {};
  // All-zero likelihoods give a total of zero, which no division can turn into probabilities. The
  // update has to flag that, and the decision has to fall back to kTypeNone.
  posterior.Update(nothing);
  EXPECT_TRUE(posterior.underflow());
  EXPECT_EQ(DecideActivity(posterior, kMotionClassModel), kTypeNone);
}

TEST(ActivityClassifier, TheLogisticStaysFiniteForHugeArguments) {
  // exp(1000) is infinite in a float, so a logistic written as a plain quotient of exponentials
  // could end as infinity over infinity. Exact equality is asked for because both ends must
  // saturate fully.
  EXPECT_EQ(Logistic(1000), 1.0f);
  EXPECT_EQ(Logistic(-1000), 0.0f);
  EXPECT_NEAR(Logistic(0), 0.5f, 1e-6f);
  // A spectrum so strong that the class scores overflow exp() still gives probabilities.
  SpectralThreeClass three;
  Spectrum x, y, z, sum;
  for (size_t k = 0; k < kBins; ++k) {
    x[k] = y[k] = z[k] = 0.01f;
    sum[k] = k <= 4 ? 1e4f : 0.03f;
  }
  three.Process(sChannel{100}, x, y, z, sum);
  for (float p : three.probabilities) {
    EXPECT_TRUE(std::isfinite(p));
  }
  EXPECT_TRUE(std::isfinite(three.output));
}

TEST(ActivityClassifier, AModelWithoutTheSemiStationaryClassStops) {
  MotionClassModel model = kMotionClassModel;
  // Only a copy of the model is altered, so the other tests keep theirs. Overwriting the type
  // instead of removing it leaves the number of classes unchanged.
  for (uint32_t& type : model.types) {
    type = type == kTypeSemiStationary ? 0x2 : type;
  }
  const sim::SyntheticMotion walking(sim::Activity::kWalking, {.cadence = 2.0, .pitch = -1.4});
  // The statement runs in a child process whose stderr is matched against the text below. The sink
  // therefore has to print the message there, and installing it inside the statement keeps it out
  // of the other tests.
  EXPECT_DEATH(
      {
        SetFatalSink(
            [](const char*, int, const char* message) { fprintf(stderr, "%s\n", message); });
        VorpelActivityEngine engine(model);
        FeedBatches([&](double t) { return walking.At(t); }, 1, 20,
                    [&](const sAccelSample* batch) { engine.Batch(batch); });
      },
      "indexOfSS >= 0 No motion features exist for kTypeSemiStationary.");
}

TEST(ActivityStateMachine, MovesByItsTable) {
  using M = VorpelActivityStateMachine;
  sWindowRecord window;
  window.now = 300'000'000;
  {
    // Walking holds through nineteen resting windows and leaves on the twentieth.
    M m(0);
    m.Post(M::kWalkingClass);
    m.Post(M::kWalkingClass);
    ASSERT_EQ(m.PublishedClass(), 0x10u);
    // All twenty posts must leave the machine in state 2; the one after the loop takes it to state
    // 1.
    for (int i = 0; i < 20; ++i) {
      m.Post(M::kStationaryClass);
      EXPECT_EQ(m.currentState, 2) << i;
    }
    m.Post(M::kStationaryClass);
    EXPECT_EQ(m.currentState, 1);
    m.Post(M::kLowDrivingEvidence);  // no row in state 1
    EXPECT_EQ(m.currentState, 1);
  }
  struct StepsCase {
    uint64_t now;    // µs since the hub started
    uint64_t steps;  // µs, of the last window with steps; 0 for none
    bool recent;
  };
  // Steps 60 s old count as recent and steps 200 s old do not. In the last row the zero means that
  // no steps were seen, not that they were seen 100 s ago.
  const StepsCase stepsCases[] = {
      {300'000'000, 240'000'000, true},
      {300'000'000, 100'000'000, false},
      {100'000'000, 40'000'000, true},  // within the first two minutes
      {100'000'000, 0, false},
  };
  for (const StepsCase& c : stepsCases) {
    // A Bluetooth window leads to state 7; without Bluetooth, recent steps mean a walk.
    M m(1);
    // Starts from an empty record so that nothing of the previous case carries over; only the two
    // times and the Bluetooth flag differ between the calls below.
    window = {};
    window.now = c.now;
    window.lastStepsTime = c.steps;
    m.Window(window, true, false);
    window.bluetooth = 1;
    m.Window(window, true, false);
    ASSERT_EQ(m.currentState, 7);
    window.bluetooth = 0;
    m.Window(window, true, false);
    EXPECT_EQ(m.currentState, c.recent ? 1 : 5) << c.now << " " << c.steps;
  }
}

}  // namespace
}  // namespace lumo::motion::activity
