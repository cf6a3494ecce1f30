/*
 * Computes the felt motion as a closed formula of time, built from sums of sines. The constructor
 * draws the tones' frequencies, amplitudes and phases once from the seed; after that nothing
 * changes, so At() can be asked for times in any order. At() adds up the orientation and its
 * rates, takes the acceleration on the world's axes, adds gravity and turns the sum into the body.
 * The script rows choose a model by time and keep their models between calls.
 */
#include "sim/devices/lumo_motion/synthetic.h"

#include <algorithm>
#include <cmath>

namespace sim {
namespace {

constexpr double kPi = 3.14159265358979323846;

/// A small deterministic generator, so that a seed gives the same motion everywhere.
class Random {
 public:
  // The odd multiplier gives different seeds different starting states. The + 1 starts seed 0 at
  // 1, because xorshift can never leave a state of zero.
  explicit Random(uint32_t seed) : state_(seed * 2654435761u + 1) {}
  double Uniform(double low, double high) {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 17;
    state_ ^= state_ << 5;
    return low + (high - low) * (state_ / 4294967296.0);
  }

 private:
  uint32_t state_;
};

using Matrix = std::array<std::array<double, 3>, 3>;

// The columns are the body's axes seen from the world, so the bottom row says how gravity is
// shared among them. At a pitch of -1.45 it is about (0.99, 0, 0.12) with no roll: nearly all of
// it on the body's x.
Matrix Rotation(double roll, double pitch, double yaw) {
  const double cr = std::cos(roll), sr = std::sin(roll);
  const double cp = std::cos(pitch), sp = std::sin(pitch);
  const double cy = std::cos(yaw), sy = std::sin(yaw);
  // Body to world: yaw about z, then pitch about y, then roll about x.
  return {{{cy * cp, cy * sp * sr - sy * cr, cy * sp * cr + sy * sr},
           {sy * cp, sy * sp * sr + cy * cr, sy * sp * cr - cy * sr},
           {-sp, cp * sr, cp * cr}}};
}

}  // namespace

// Gives 101325 Pa at 0 m and about 84 Pa less at 7 m. Above 44330.77 m the base turns negative and
// pow returns NaN.
double PressureAt(double altitude) {
  return 101325.0 * std::pow(1.0 - altitude / 44330.77, 1.0 / 0.190263);
}

SyntheticMotion::SyntheticMotion(Activity activity, const SyntheticParameters& parameters)
    : activity_(activity), parameters_(parameters) {
  Random random(parameters.seed);
  // Sizes left at zero give tones of zero amplitude: kStill neither shakes nor drifts, and walking
  // and running vibrate without drifting.
  double low = 0, high = 0, size = 0;
  double driftSize = 0;
  switch (activity) {
    case Activity::kStill:
      break;
    case Activity::kHandHeld:
      low = 7, high = 12, size = 0.08, driftSize = 0.08;
      break;
    case Activity::kWalking:
    case Activity::kRunning:
      low = 8, high = 20, size = 0.15;
      break;
    case Activity::kCycling:
      low = 8, high = 25, size = 0.5;
      break;
    case Activity::kCyclingMounted:
      low = 6, high = 30, size = 1.2, driftSize = 0.05;
      break;
    case Activity::kScooter:
      low = 15, high = 35, size = 1.6, driftSize = 0.03;
      break;
    case Activity::kTrain:
      low = 0.3, high = 8, size = 0.25, driftSize = 0.02;
      break;
    case Activity::kDrivingHand:
      low = 8, high = 22, size = 0.3, driftSize = 0.1;
      break;
    case Activity::kDrivingStowed:
      low = 8, high = 22, size = 0.45;
      break;
  }
  for (auto& axis : vibration_) {
    for (Tone& tone : axis) {
      // A braced list is evaluated from left to right, so the draws come in a fixed order. Adding,
      // removing or reordering a draw changes every later tone, and with it the motion that a seed
      // stands for.
      tone = {random.Uniform(low, high), size * random.Uniform(0.2, 1.0),
              random.Uniform(0, 2 * kPi)};
    }
  }
  for (auto& angle : drift_) {
    for (Tone& tone : angle) {
      tone = {random.Uniform(0.05, 0.4), driftSize * random.Uniform(0.3, 1.0),
              random.Uniform(0, 2 * kPi)};
    }
  }
}

std::array<double, 3> SyntheticMotion::WorldAcceleration(double t) const {
  std::array<double, 3> a{};
  for (size_t axis = 0; axis < 3; ++axis) {
    for (const Tone& tone : vibration_[axis]) {
      a[axis] += tone.amplitude * std::sin(2 * kPi * tone.frequency * t + tone.phase);
    }
  }
  const double b = parameters_.bounce;
  // Only walking, running and the two cycling cases use cadence and bounce; the others are tones
  // alone. With a bounce of 3 the walk's vertical part at phase 0 is 3 x (1 + 0.37 + 0.09), about
  // 4.4 m/s².
  const double phase = 2 * kPi * parameters_.cadence * t;
  switch (activity_) {
    case Activity::kWalking:
    case Activity::kRunning: {
      // The centre of mass rises and falls once per step; each heel strike is sharper than a
      // sine, hence the harmonics. Forward the body surges at the step rate, sideways it sways
      // once per stride.
      const double strike = activity_ == Activity::kRunning ? 0.6 : 0.45;
      a[2] += b * (std::cos(phase) + strike * std::cos(2 * phase + 0.6) +
                   0.2 * std::cos(3 * phase + 1.1));
      a[0] += 0.5 * b * (std::sin(phase) + 0.3 * std::sin(2 * phase + 0.4));
      a[1] += 0.3 * b * std::sin(phase / 2);
      break;
    }
    case Activity::kCycling:
      a[2] += 0.3 * b * std::cos(phase);
      a[0] += 0.2 * b * std::sin(phase);
      break;
    case Activity::kCyclingMounted:
      a[1] += 0.1 * b * std::sin(phase);
      break;
    default:
      break;
  }
  return a;
}

Motion SyntheticMotion::At(double t, double altitude) const {
  double angles[3] = {parameters_.roll, parameters_.pitch, parameters_.yaw};
  double rates[3] = {};
  for (size_t i = 0; i < 3; ++i) {
    for (const Tone& tone : drift_[i]) {
      const double w = 2 * kPi * tone.frequency;
      angles[i] += tone.amplitude * std::sin(w * t + tone.phase);
      // The exact derivative of the line above; the two have to change together, or the gyro would
      // disagree with the attitude.
      rates[i] += tone.amplitude * w * std::cos(w * t + tone.phase);
    }
  }
  if (activity_ == Activity::kCycling) {
    // The thigh swings about the hip's axis with each pedal turn.
    const double w = 2 * kPi * parameters_.cadence;
    angles[0] += 0.5 * std::sin(w * t);
    rates[0] += 0.5 * w * std::cos(w * t);
  }
  const Matrix r = Rotation(angles[0], angles[1], angles[2]);
  std::array<double, 3> force = WorldAcceleration(t);
  // Gravity goes in on the world's z before the turn, so that the tilt shares it among the body's
  // axes.
  force[2] += kStandardGravity;
  Motion motion{};
  // Indexing r by column applies its transpose, which is its inverse: world to body.
  for (size_t i = 0; i < 3; ++i) {
    motion.force[i] = r[0][i] * force[0] + r[1][i] * force[1] + r[2][i] * force[2];
    // Earth's field, north and down, as the body sees it.
    motion.magnetic[i] = r[0][i] * 20.0 + r[2][i] * -40.0;
  }
  // Small angles: the Euler rates stand for the body rates.
  motion.rotation = {rates[0], rates[1], rates[2]};
  motion.pressure = PressureAt(altitude);
  return motion;
}

MotionSource::Row WalkScriptRow(double t) {
  // In a trouser pocket: the device stands upright, screen facing forward.
  static const SyntheticMotion walking(
      Activity::kWalking,
      {.cadence = kWalkCadence, .bounce = 3.0, .roll = 0, .pitch = -1.45, .yaw = 0.2, .seed = 7});
  static const SyntheticMotion standing(Activity::kStill, {.pitch = -1.45, .yaw = 0.2});
  // 80 + 7 / 0.34 is about 100.6 s. At 90 s the altitude is 3.4 m; past the end min() holds it at
  // 7 m, also while standing.
  const double climbEnd = kStairsStart + kStairsHeight / kStairsRate;
  double altitude = 0;
  if (t > kStairsStart) {
    altitude = std::min(t, climbEnd) - kStairsStart;
    altitude *= kStairsRate;
  }
  const bool walks = t >= kWalkStart && t < kWalkEnd;
  return {t, (walks ? walking : standing).At(t, altitude)};
}

MotionSource::Row RunScriptRow(double t) {
  static const SyntheticMotion walking(Activity::kWalking,
                                       {.cadence = 2.0, .bounce = 3.0, .pitch = -1.45, .seed = 7});
  static const SyntheticMotion running(Activity::kRunning,
                                       {.cadence = 2.8, .bounce = 16.0, .pitch = -1.45, .seed = 8});
  // Shares the pitch of the other two, so the pose doesn't jump when the script changes model at
  // 5, 45 and 85 s.
  static const SyntheticMotion standing(Activity::kStill, {.pitch = -1.45});
  const SyntheticMotion& motion = t < 5 || t >= 85 ? standing : (t < 45 ? walking : running);
  return {t, motion.At(t)};
}

}  // namespace sim
