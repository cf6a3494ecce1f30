// The pedometer's window decisions, on peak lists laid out by hand: which axis it follows and
// when a rhythm is too weak to be a walk.

#include "lumo/motion/activity/pedometer.h"

#include <gtest/gtest.h>

namespace lumo::motion::activity {
namespace {

using F = VorpelSpectralPeakFinder;

/// A pedometer over empty sample windows: each window step sees only the peaks set here.
struct PedometerRig {
  sChannel channel50{.rate = 50};
  Window magnitude50;
  F peaks;
  VorpelSpectralEnergy energy;
  sBodyRecord body;
  VorpelPedometer pedometer{{&channel50, &magnitude50, &peaks, &energy, &body}};

  /// One peak per list: `axis` and the sum at `frequency`; the other axes empty.
  void Rhythm(int axis, sPeak axisPeak, sPeak sumPeak) {
    peaks.set(50) = {};
    peaks.set(50).lists[axis].peaks[0] = axisPeak;
    peaks.set(50).lists[F::kSum].peaks[0] = sumPeak;
  }
};

TEST(Pedometer, AnAxisThatLosesItsRhythmHandsOverToOneThatHasIt) {
  PedometerRig rig;
  rig.Rhythm(F::kX, {2.0f, 3.0f, 0.9f}, {2.0f, 3.0f, 0.9f});
  rig.pedometer.WindowStep();
  ASSERT_EQ(rig.pedometer.axis(), F::kX);
  // The rhythm moves to y and x has no peak left: y wins, however weak x was before.
  rig.Rhythm(F::kY, {2.0f, 3.0f, 0.9f}, {2.0f, 3.0f, 0.9f});
  rig.pedometer.WindowStep();
  EXPECT_EQ(rig.pedometer.axis(), F::kY);
}

TEST(Pedometer, AFastRhythmNeedsItsAmplitudeAsWellAsItsHarmonicEnergy) {
  // At 2.4 Hz the sum's energy (4.0) is enough, and the low band is strong, so only the
  // amplitude of the axis' own peak can refuse the rhythm: it must reach 0.75 f - 0.28 in square
  // roots.
  struct Case {
    float amplitude;
    int32_t speedClass;
  };
  for (const Case c : {Case{1.0f, 0}, Case{4.0f, 2}}) {
    PedometerRig rig;
    rig.pedometer.SetAnalysisEnable(true);
    rig.peaks.lowBandEnergy = 10;
    rig.Rhythm(F::kX, {2.4f, c.amplitude, 0.7f}, {2.4f, 16.0f, 0.7f});
    rig.pedometer.WindowStep();
    EXPECT_EQ(rig.pedometer.speedClass(), c.speedClass) << c.amplitude;
  }
}

TEST(Pedometer, ASumPeakBelowTheSearchBandIsNotTheRhythm) {
  // A strong peak in the sum's lowest bin (0.39 Hz) beside the rhythm at 1.9 Hz. The harmonic
  // energy (2.2) is barely that of a slow walk, which a rhythm as fast as 1.9 Hz does not make:
  // the class stays 0. Taking the 0.39 Hz peak as the rhythm would have made it 1.
  PedometerRig rig;
  rig.peaks.lowBandEnergy = 10;
  rig.Rhythm(F::kX, {1.9f, 2.0f, 0.9f}, {1.9f, 4.84f, 0.9f});
  rig.peaks.set(50).lists[F::kSum].peaks[1] = {0.390625f, 4.0f, 0.9f};
  rig.pedometer.WindowStep();
  EXPECT_EQ(rig.pedometer.axis(), F::kX);
  EXPECT_EQ(rig.pedometer.speedClass(), 0);
}

}  // namespace
}  // namespace lumo::motion::activity
