// The degraded still mode judged by what it does with rates whose statistics we know: when its
// outputs start, what a steady or an unsteady drift gives after the change from gravity-follow to
// the degraded mode, the step and decay of a rate pulse, and the configurations it refuses.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

#include "irisk/drivers/lens/control/DegradedOISMode.h"
#include "vrm/testing/CNativeRig.h"

namespace irisk {
namespace {

constexpr int32_t kGravityFollow = 7;
constexpr int32_t kDegraded = 8;

class DegradedMode : public testing::Test {
 protected:
  // One sample; returns the X output (Y runs the same rate shifted by 10 µm/s).
  float Feed(int32_t mode, float rate, float gravity = 3.0f) {
    DegradedOISModeInputs in{mode, rate, rate + 10.0f, gravity, -gravity};
    estimator.update(&in, &outX, &outY);
    return outX;
  }
  // Gravity-follow for `count` samples of a rate from `rate(i)`.
  template <typename Rate>
  void Learn(int count, Rate rate) {
    for (int i = 0; i < count; ++i) {
      Feed(kGravityFollow, rate(i));
    }
  }

  vrm::CNativeRig rig;
  DegradedOISMode estimator{"DegradedOISMode", nullptr};
  float outX = -99.0f;
  float outY = -99.0f;
};

TEST_F(DegradedMode, OutputsStartOnceTheDelayedWindowHoldsASample) {
  // The first call only records the signal and the next 60 leave the window empty.
  for (int i = 0; i < 61; ++i) {
    EXPECT_EQ(Feed(kGravityFollow, 40.0f), 0.0f) << i;
    EXPECT_EQ(estimator.State(), DegradedOISMode::kIdle);
  }
  EXPECT_EQ(Feed(kGravityFollow, 40.0f), 3.0f);
  EXPECT_EQ(outY, -3.0f);
  EXPECT_EQ(estimator.State(), DegradedOISMode::kLearning);
  EXPECT_FLOAT_EQ(estimator.Mean(0), 40.0f);
  EXPECT_FLOAT_EQ(estimator.Mean(1), 50.0f);
}

TEST_F(DegradedMode, AConstantDriftIsRemovedAndTheOutputIsTheGravityOffset) {
  // 261 calls fill the window; ten history entries at one per 15 samples need 150 more.
  Learn(420, [](int) { return 55.0f; });
  EXPECT_NEAR(estimator.Variance(0), 0.0f, 1.0f);
  EXPECT_NEAR(estimator.Spread(0), 0.0f, 1e-3f);
  Feed(kDegraded, 55.0f, 7.0f);
  EXPECT_EQ(estimator.State(), DegradedOISMode::kEntry);
  EXPECT_TRUE(estimator.DriftValid());
  EXPECT_FLOAT_EQ(estimator.DriftRate(0), 55.0f);
  EXPECT_EQ(outX, 7.0f);
  for (int i = 0; i < 100; ++i) {
    Feed(kDegraded, 55.0f, 7.0f);
    ASSERT_EQ(estimator.State(), DegradedOISMode::kTrackingFiltered);
    ASSERT_NEAR(outX, 7.0f, 1e-4f);
  }
}

TEST_F(DegradedMode, ARatePulseStepsTheOffsetAndDecaysThroughTheHighPass) {
  Learn(420, [](int) { return -20.0f; });
  Feed(kDegraded, -20.0f, 0.0f);
  ASSERT_TRUE(estimator.DriftValid());
  // One sample 200 µm/s above the drift moves the integral by p = 1 µm.
  const float step = Feed(kDegraded, 180.0f, 0.0f);
  EXPECT_NEAR(step, 0.9953f, 1e-5f);
  float previous = step;
  for (int i = 0; i < 50; ++i) {
    const float next = Feed(kDegraded, -20.0f, 0.0f);
    ASSERT_NEAR(next / previous, 0.9906f, 1e-4f);
    previous = next;
  }
  // A rate that stays e above the drift settles near 0.5294 e.
  for (int i = 0; i < 3000; ++i) {
    previous = Feed(kDegraded, -20.0f + 30.0f, 0.0f);
  }
  EXPECT_NEAR(previous, 0.5294f * 30.0f, 0.05f);
}

// A rate alternating between m + a and m - a has variance a² (a little more over an odd count).
struct UnsteadyCase {
  float amplitude;
  uint32_t stateAfterEntry;
};

class DegradedModeUnsteady : public DegradedMode,
                             public testing::WithParamInterface<UnsteadyCase> {};

TEST_P(DegradedModeUnsteady, TheVarianceAtEntryChoosesFallbackOrHold) {
  const float a = GetParam().amplitude;
  Learn(420, [a](int i) { return (i % 2 == 0) ? 30.0f + a : 30.0f - a; });
  Feed(kDegraded, 30.0f);
  EXPECT_EQ(estimator.State(), DegradedOISMode::kEntry);
  EXPECT_FALSE(estimator.DriftValid());
  Feed(kDegraded, 30.0f);
  EXPECT_EQ(estimator.State(), GetParam().stateAfterEntry);
  if (GetParam().stateAfterEntry == DegradedOISMode::kHold) {
    EXPECT_EQ(outX, 3.0f);  // the gravity offset alone
  }
}

INSTANTIATE_TEST_SUITE_P(Variances, DegradedModeUnsteady,
                         testing::Values(UnsteadyCase{300.0f, DegradedOISMode::kFallback},
                                         UnsteadyCase{1000.0f, DegradedOISMode::kHold}));

TEST_F(DegradedMode, AnEntryBeforeTheStatisticsAreFullHoldsTheGravityOffset) {
  Learn(200, [](int) { return 12.0f; });  // the window is not yet full
  EXPECT_EQ(Feed(kDegraded, 500.0f), 3.0f);
  EXPECT_EQ(estimator.State(), DegradedOISMode::kEntry);
  for (int i = 0; i < 20; ++i) {
    EXPECT_EQ(Feed(kDegraded, 500.0f), 3.0f);
    EXPECT_EQ(estimator.State(), DegradedOISMode::kHold);
  }
}

TEST_F(DegradedMode, AnotherRunModeResetsOnceAndWritesNothing) {
  Learn(300, [](int) { return 12.0f; });
  outX = outY = 42.0f;
  Feed(0, 12.0f);
  EXPECT_EQ(estimator.State(), DegradedOISMode::kIdle);
  EXPECT_EQ(outX, 42.0f);
  EXPECT_EQ(outY, 42.0f);
  EXPECT_EQ(estimator.Mean(0), 0.0f);
  // After the reset the outputs are held at zero for 61 calls again.
  Feed(kGravityFollow, 12.0f);
  EXPECT_EQ(outX, 0.0f);
}

TEST_F(DegradedMode, ConfigurationsOutsideTheRingsAreRefused) {
  struct Case {
    uint32_t window, delay, history;
    bool accepted;
    uint32_t error;
  };
  const Case cases[] = {
      {200, 99, 10, true, 0}, {200, 100, 10, false, DegradedOISMode::kErrWindow},
      {0, 0, 10, false, 1},   {50, 50, 10, false, DegradedOISMode::kErrWindow},
      {200, 60, 15, true, 0}, {200, 60, 16, false, DegradedOISMode::kErrHistory},
  };
  for (const Case& c : cases) {
    DegradedOISMode other{"DegradedOISMode", nullptr};
    DegradedOISModeConfigParams p = DegradedOISMode::Defaults();
    p.windowLength = c.window;
    p.windowDelay = c.delay;
    p.historyLength = c.history;
    EXPECT_EQ(other.setParams(&p), c.accepted) << c.window << " " << c.delay << " " << c.history;
    EXPECT_EQ(other.Errors(), c.error);
    EXPECT_EQ(other.Configured(), c.accepted);
  }
  DegradedOISMode other{"DegradedOISMode", nullptr};
  DegradedOISModeConfigParams p = DegradedOISMode::Defaults();
  p.spreadThreshold = NAN;
  EXPECT_FALSE(other.setParams(&p));
  EXPECT_EQ(other.Errors(), DegradedOISMode::kErrThreshold);
  // Unconfigured: every update reports state 8 and writes nothing.
  float x = 5.0f, y = 6.0f;
  DegradedOISModeInputs in{kGravityFollow, 1.0f, 1.0f, 2.0f, 2.0f};
  other.update(&in, &x, &y);
  EXPECT_EQ(other.State(), DegradedOISMode::kUnconfigured);
  EXPECT_EQ(x, 5.0f);
  EXPECT_EQ(y, 6.0f);
}

TEST(DegradedModeFilter, AScaledDenominatorIsNormalised) {
  DegradedOISModeIIRFilter plain{}, scaled{};
  const DegradedOISModeIIRFilterConfigParams unit{2, {0.2f, 0.3f, 0.1f}, {1.0f, -0.5f, 0.25f}};
  const DegradedOISModeIIRFilterConfigParams twice{2, {0.4f, 0.6f, 0.2f}, {2.0f, -1.0f, 0.5f}};
  plain.setParams(&unit);
  scaled.setParams(&twice);
  for (int i = 0; i < 20; ++i) {
    const float x = std::sin(0.7f * static_cast<float>(i));
    EXPECT_EQ(plain.update(x), scaled.update(x));
  }
  DegradedOISModeIIRFilter bad{};
  const DegradedOISModeIIRFilterConfigParams noDenominator{1, {1.0f, 0.0f, 0.0f}, {0, 0, 0}};
  bad.setParams(&noDenominator);
  EXPECT_EQ(bad.errors, DegradedOISModeIIRFilter::kErrConfig);
  EXPECT_EQ(bad.update(1.0f), 0.0f);
  EXPECT_EQ(bad.errors,
            DegradedOISModeIIRFilter::kErrConfig | DegradedOISModeIIRFilter::kErrNotReady);
}

}  // namespace
}  // namespace irisk
