// The calibrations' fits judged on responses whose physics the test writes down: the sampled step
// response of a second-order actuator of known resonance and Q, gravity sags of known size and
// interaction surfaces of known coefficients.
#include "irisk/drivers/lens/lens_identification.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <random>
#include <vector>

namespace irisk {
namespace {

/// The lens's true path after a unit step of the drive, sampled every millisecond from the step:
/// level `from` before it and `from + size` once settled, x 256, with noise of `noise` (x 256).
std::vector<float> StepResponse(double hz, double q, float from, float size, double noise,
                                uint32_t seed = 7) {
  std::mt19937 random(seed);
  std::normal_distribution<double> jitter(0.0, noise);
  std::vector<float> r(401);
  const double zeta = 0.5 / q;
  const double omega = 2.0 * std::numbers::pi * hz;
  const double damped = omega * std::sqrt(1.0 - zeta * zeta);
  r[0] = from;
  for (int i = 1; i <= 400; ++i) {
    const double t = 0.001 * i;
    const double y =
        1.0 - std::exp(-zeta * omega * t) *
                  (std::cos(damped * t) + zeta / std::sqrt(1 - zeta * zeta) * std::sin(damped * t));
    r[i] = static_cast<float>(from + size * y + (noise > 0 ? jitter(random) : 0.0));
  }
  return r;
}

struct Scratch {
  std::vector<float> numerator = std::vector<float>(399);
  std::vector<float> derivative = std::vector<float>(398);
  std::vector<float> re = std::vector<float>(61);
  std::vector<float> im = std::vector<float>(61);
  std::vector<float> gain = std::vector<float>(61);
  sLensResonanceScratch view() {
    return {numerator.data(), derivative.data(), re.data(), im.data(), gain.data()};
  }
};

/// The focus calibration's window: 61 bins centred on `hz`.
sLensResonanceWindow Window(float hz, int half = 30) {
  const int centre = static_cast<int>(hz * 4096.0f / 1000.0f);
  return {centre - half, 2 * half + 1, 40};
}

// Actuators of the resonances and Qs of stabilisers and ringing focus actuators, with sensor
// noise of a tenth of a micrometre: the peaks place the window and the spectrum finds the
// resonance within 1 Hz and its Q within 10 %.
TEST(LensResonance, StepResponsesGiveTheActuatorsResonanceAndQ) {
  const struct { double hz, q; } plants[] = {{60, 6}, {55, 8}, {60, 10}, {48, 12}, {70, 12}};
  for (const auto& plant : plants) {
    SCOPED_TRACE(testing::Message() << plant.hz << " Hz, Q " << plant.q);
    const float from = 5120.0f;
    const float size = 25600.0f;
    std::vector<float> r = StepResponse(plant.hz, plant.q, from, size, 25.6);
    const sLensStepResponse step{r.data(), 400, from, from + size};
    float natural = 0.0f;
    ASSERT_TRUE(LensStepNaturalFrequency(step, &natural));
    EXPECT_NEAR(natural, plant.hz, 2.0);
    Scratch scratch;
    sLensResonance found{};
    ASSERT_TRUE(LensResonanceFind(step, Window(natural), scratch.view(), &found));
    EXPECT_NEAR(found.hz, plant.hz, 1.0);
    EXPECT_NEAR(found.q, plant.q, 0.1 * plant.q);
  }
}

// The spectrum of the sampled differences leads the lens by about half a sample, which moves the
// phase crossing of a well-damped actuator up by some f0 / (4 Q) x f0 / 1000: an 80 Hz focus
// actuator of Q 2 crosses near 84 Hz, beyond the ten bins that the search may climb from the
// largest imaginary part, so the calibration falls back to the module's nominal values.
TEST(LensResonance, AWellDampedActuatorCrossesBeyondTheSearch) {
  std::vector<float> r = StepResponse(80, 2, 5120.0f, 25600.0f, 0);
  const sLensStepResponse step{r.data(), 400, 5120.0f, 30720.0f};
  float natural = 0.0f;
  ASSERT_TRUE(LensStepNaturalFrequency(step, &natural));
  EXPECT_NEAR(natural, 80.0f, 2.0f);
  Scratch scratch;
  sLensResonance found{};
  EXPECT_FALSE(LensResonanceFind(step, Window(natural), scratch.view(), &found));
  // A window whose search reaches the crossing finds it where the method puts it.
  ASSERT_TRUE(LensResonanceFind(step, {Window(natural).firstBin, 61, 60}, scratch.view(), &found));
  EXPECT_NEAR(found.hz, 84.2f, 0.5f);
}

// A lens that never moved, one that creeps up without ringing and a step of no size have no
// peaks and no crossing: nothing is found, and nothing read is outside the samples.
TEST(LensResonance, ResponsesWithoutRingingFindNothing) {
  std::vector<float> still(401, 3000.0f);
  std::vector<float> creep(401);
  for (int i = 0; i <= 400; ++i) {
    creep[i] = 3000.0f + 25600.0f * static_cast<float>(1.0 - std::exp(-i / 40.0));
  }
  std::vector<float> atEnd(401, 3000.0f);
  atEnd[63] = 9000.0f;  // a peak at the last sample of the search
  const sLensStepResponse cases[] = {
      {still.data(), 400, 3000.0f, 3000.0f},
      {creep.data(), 400, 3000.0f, creep[400]},
      {atEnd.data(), 63, 3000.0f, 3000.0f},
  };
  for (const auto& step : cases) {
    float natural = -1.0f;
    EXPECT_FALSE(LensStepNaturalFrequency(step, &natural));
  }
  Scratch scratch;
  sLensResonance found{};
  EXPECT_FALSE(LensResonanceFind(cases[0], Window(80.0f), scratch.view(), &found));
  for (float v : scratch.gain) {
    EXPECT_TRUE(std::isfinite(v));
  }
  // A baseline that makes the normalisation nothing.
  std::vector<float> r = StepResponse(80, 2, -25600.0f, 25600.0f, 0);
  EXPECT_FALSE(
      LensResonanceFind({r.data(), 400, -25600.0f, 0.0f}, Window(80.0f), scratch.view(), &found));
}

// A window that holds no resonance (far above it, where the phase stays beyond the crossing)
// reports none rather than a frequency at its edge.
TEST(LensResonance, AWindowAwayFromTheResonanceFindsNone) {
  std::vector<float> r = StepResponse(60, 6, 0.0f, 25600.0f, 0);
  Scratch scratch;
  sLensResonance found{};
  EXPECT_FALSE(
      LensResonanceFind({r.data(), 400, 0.0f, 25600.0f}, Window(200.0f), scratch.view(), &found));
}

// The gel model needs a nominal plant with a resonance (Q above 0.5) and a step of some size;
// without them it fails with every word 0, and with them its words are numbers.
TEST(AFPlantGelCal, RefusesPlantsWithoutAResonanceAndStaysFinite) {
  std::vector<float> r = StepResponse(80, 2, 1000.0f, 25600.0f, 25.6);
  std::vector<float> scratch(2 * 399);
  sLensGelModel gel{};
  const struct {
    float hz, q, final;
  } refused[] = {{80, 0.5f, 26600}, {0, 2, 26600}, {80, 2, 1000}, {NAN, 2, 26600}};
  for (const auto& c : refused) {
    gel.zeros[0] = 5.0f;
    EXPECT_EQ(AFPlantGelCal(r.data(), 399, 1000.0f, c.final, c.hz, c.q, scratch.data(), &gel), 1);
    EXPECT_EQ(gel.zeros[0], 0.0f);
    EXPECT_EQ(gel.residues[1], 0.0f);
  }
  const int status =
      AFPlantGelCal(r.data(), 399, 1000.0f, 26600.0f, 75.0f, 2.2f, scratch.data(), &gel);
  EXPECT_TRUE(status == 0 || status == 1);
  for (float v : {gel.zeros[0], gel.zeros[1], gel.residues[0], gel.residues[1]}) {
    EXPECT_TRUE(std::isfinite(v));
  }
  EXPECT_LE(gel.zeros[0], gel.zeros[1]);
}

// The field fit of a lens whose position is x + y (1 - g): seeded with the module's own sag and
// neutral position, samples facing up, sideways and down keep the fit on the truth, and samples
// of another sag move it there.
TEST(LensFieldFit, FollowsTheSagThatTheSamplesShow) {
  sLensFieldFit fit{};
  sLensFieldFitResult result = LensFieldFitAdd(fit, 1.0f, 40.0f, 12.0f, 40.0f);
  EXPECT_EQ(result.fit.count, 3u);
  EXPECT_NEAR(result.offset, 40.0f, 1e-4);
  EXPECT_NEAR(2.0f * result.halfSag, 12.0f, 1e-4);

  // The module's true sag is 20, not 12: poses up, sideways and down pull the fit to it.
  fit = {};
  const float poses[] = {1.0f, 0.0f, -1.0f};
  for (int i = 0; i < 300; ++i) {
    const float g = poses[i % 3];
    result = LensFieldFitAdd(fit, g, 40.0f + 10.0f * (1.0f - g), 12.0f, 40.0f);
    fit = result.fit;
  }
  EXPECT_NEAR(2.0f * result.halfSag, 20.0f, 0.1);
  EXPECT_NEAR(result.offset, 40.0f, 0.1);
}

// A count that the host sent back at its limit does not wrap to a division by zero, and a fit
// of one pose only (a singular matrix) still gives numbers.
TEST(LensFieldFit, ACountAtItsLimitAndASingularFitStayFinite) {
  sLensFieldFit fit{{1, 1, 1, 2}, {46, 52}, std::numeric_limits<uint32_t>::max()};
  sLensFieldFitResult result = LensFieldFitAdd(fit, 1.0f, 40.0f, 12.0f, 40.0f);
  EXPECT_EQ(result.fit.count, std::numeric_limits<uint32_t>::max());
  EXPECT_TRUE(std::isfinite(result.offset));
  EXPECT_TRUE(std::isfinite(result.halfSag));
  fit = {{1, 0, 0, 0}, {40, 0}, 5};
  result = LensFieldFitAdd(fit, 1.0f, 40.0f, 12.0f, 40.0f);
  EXPECT_TRUE(std::isfinite(result.halfSag));
}

// Nine stabiliser points on the calibration's pattern, with a surface of known coefficients:
// the fit gives them back. Points that leave the surface undetermined give none.
TEST(LensInteractionFit, RecoversTheSurfaceOfTheNinePoints) {
  const double px[9] = {0, 85, 60, 0, -60, -85, -60, 0, 60};
  const double py[9] = {0, 0, 60, 85, 60, 0, -60, -85, -60};
  const double truth[6] = {12.5, 0.02, -3e-4, -0.015, 2e-4, 5e-5};
  double x[9], y[9], z[9];
  for (int i = 0; i < 9; ++i) {
    // The lens lands near, not on, each target.
    x[i] = px[i] + 0.3 * std::sin(i);
    y[i] = py[i] - 0.2 * std::cos(i);
    z[i] = truth[0] + truth[1] * x[i] + truth[2] * x[i] * x[i] + truth[3] * y[i] +
           truth[4] * x[i] * y[i] + truth[5] * y[i] * y[i];
  }
  double c[6];
  ASSERT_TRUE(LensInteractionFit(x, y, z, c));
  for (int j = 0; j < 6; ++j) {
    EXPECT_NEAR(c[j], truth[j], 1e-9 + 1e-6 * std::fabs(truth[j])) << j;
  }
  double still[9] = {};
  EXPECT_FALSE(LensInteractionFit(still, still, z, c));
  for (double v : c) {
    EXPECT_EQ(v, 0.0);
  }
}

}  // namespace
}  // namespace irisk
