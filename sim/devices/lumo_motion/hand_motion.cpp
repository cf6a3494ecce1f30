/*
 * Computes the motion of a hand-held device from a script, in closed form. Angles gives the pose
 * at a time as a rotation vector and Rates its derivative; At turns both into what the sensors
 * feel in the device's own axes, and Source samples At into rows for the simulated chips. Angles
 * and Rates describe the same curve, so a change to one needs the matching change in the other.
 */
#include "sim/devices/lumo_motion/hand_motion.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace sim {
namespace {

constexpr double kDegree = std::numbers::pi / 180;
// The field of the middle latitudes, as the flat device feels it.
constexpr std::array<double, 3> kField{20, 0, -40};
constexpr double kSeaLevel = 101325;

using Vector = std::array<double, 3>;

Vector Cross(const Vector& a, const Vector& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

double Norm(const Vector& v) { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }

// Turns a rotation vector, axis times angle in radians, into a unit quaternion. {0, 0, pi/2} gives
// w and z of about 0.707.
Quaternion Exp(const Vector& theta) {
  const double angle = Norm(theta);
  // A zero angle has no axis, and the division below would give NaN.
  if (angle == 0) {
    return {};
  }
  const double s = std::sin(angle / 2) / angle;
  return {std::cos(angle / 2), theta[0] * s, theta[1] * s, theta[2] * s};
}

// The order matters: rotating by Product(a, b) turns by b first and then by a.
Quaternion Product(const Quaternion& a, const Quaternion& b) {
  return {
      a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z, a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y,
      a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x, a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w};
}

// This is the inverse rotation only for a unit quaternion, which Exp gives.
Quaternion Conjugate(const Quaternion& q) { return {q.w, -q.x, -q.y, -q.z}; }

Vector Rotate(const Quaternion& q, const Vector& v) {
  const Quaternion turned = Product(Product(q, {0, v[0], v[1], v[2]}), Conjugate(q));
  return {turned.x, turned.y, turned.z};
}

// From lying flat to the pose without a jolt: the raised cosine, and its rate.
double Ramp(double s) { return s <= 0 ? 0 : s >= 1 ? 1 : (1 - std::cos(std::numbers::pi * s)) / 2; }
// The slope per unit of s, so Rates divides it by the turn's length to get a rate per second.
double RampRate(double s) {
  return s <= 0 || s >= 1 ? 0 : std::numbers::pi / 2 * std::sin(std::numbers::pi * s);
}

}  // namespace

std::vector<Tremor> HandTremor() {
  // Each tone gives its frequency, its amplitude in degrees for each axis and its phase in
  // radians. Amplitudes shrink as frequency grows, but rates shrink less: 0.20 degrees at 1.5 Hz
  // peaks near 1.9 degrees per second, 0.015 at 11 Hz near 1.0.
  return {{1.5, {0.20, 0.16, 0.04}, 0.0},
          {3.1, {0.12, 0.13, 0.03}, 1.1},
          {5.3, {0.06, 0.07, 0.015}, 2.3},
          {8.2, {0.03, 0.035, 0.008}, 4.0},
          {11.0, {0.015, 0.02, 0.004}, 5.2}};
}

HandMotion::HandMotion(HandScript script) : script_(std::move(script)) {}

Vector HandMotion::Angles(double t) const {
  const double turned =
      Ramp(script_.turn > 0 ? (t - TurnStart()) / script_.turn : (t >= TurnStart() ? 1 : 0));
  Vector theta;
  for (size_t i = 0; i < 3; ++i) {
    theta[i] = script_.tilt_degrees[i] * kDegree * turned;
  }
  // Clamping holds the tremor at zero before the shaking starts and freezes the pose at the end.
  // It needs ShakeStart() to be no later than Duration().
  const double shaking = std::clamp(t, ShakeStart(), Duration()) - ShakeStart();
  if (shaking > 0) {
    for (const Tremor& tone : script_.tremor) {
      const double wave = std::sin(2 * std::numbers::pi * tone.hz * shaking + tone.phase) -
                          std::sin(tone.phase);  // from where the pose stands
      for (size_t i = 0; i < 3; ++i) {
        theta[i] += tone.degrees[i] * kDegree * wave;
      }
    }
  }
  return theta;
}

Vector HandMotion::Rates(double t) const {
  Vector rate{};
  // A turn of no length is a step in Angles, which has no finite rate, so none is added.
  if (script_.turn > 0) {
    const double speed = RampRate((t - TurnStart()) / script_.turn) / script_.turn;
    for (size_t i = 0; i < 3; ++i) {
      rate[i] = script_.tilt_degrees[i] * kDegree * speed;
    }
  }
  if (t > ShakeStart() && t < Duration()) {
    const double shaking = t - ShakeStart();
    for (const Tremor& tone : script_.tremor) {
      const double omega = 2 * std::numbers::pi * tone.hz;
      // The derivative of the wave in Angles; the subtracted sin(phase) is constant and drops out.
      const double wave = omega * std::cos(omega * shaking + tone.phase);
      for (size_t i = 0; i < 3; ++i) {
        rate[i] += tone.degrees[i] * kDegree * wave;
      }
    }
  }
  return rate;
}

Quaternion HandMotion::Attitude(double t) const { return Exp(Angles(t)); }

Motion HandMotion::At(double t) const {
  const Vector theta = Angles(t);
  const Vector rate = Rates(t);
  // w = Jr(theta) theta' = theta' - a (theta x theta') + b theta x (theta x theta').
  const double angle = Norm(theta);
  // The limits of the two expressions below as the angle goes to zero, where they would divide
  // zero by zero and lose their digits to cancellation.
  double a = 0.5;
  double b = 1.0 / 6;
  if (angle > 1e-4) {
    a = (1 - std::cos(angle)) / (angle * angle);
    b = (angle - std::sin(angle)) / (angle * angle * angle);
  }
  const Vector once = Cross(theta, rate);
  const Vector twice = Cross(theta, once);
  Motion motion;
  for (size_t i = 0; i < 3; ++i) {
    // The rotation vector's derivative is not the angular rate once its axis moves; these terms
    // correct it into the rate about the device's own axes.
    motion.rotation[i] = rate[i] - a * once[i] + b * twice[i];
  }
  const Quaternion q = Exp(theta);
  // The specific force: what holds the device up against gravity, and what moves it.
  Vector force{0, 0, kStandardGravity};
  if (t > ShakeStart() && t < Duration()) {
    const double shaking = t - ShakeStart();
    for (const Sway& tone : script_.sway) {
      const double wave = std::sin(2 * std::numbers::pi * tone.hz * shaking + tone.phase);
      for (size_t i = 0; i < 3; ++i) {
        // Sway is added before ToBody, so its axes stay fixed while the device turns.
        force[i] += tone.amplitude[i] * wave;
      }
    }
  }
  // Lying flat and still, this is {0, 0, kStandardGravity}.
  motion.force = ToBody(q, force);
  motion.magnetic = ToBody(q, kField);
  motion.pressure = kSeaLevel;
  return motion;
}

MotionSource HandMotion::Source(double rows_per_second) const {
  std::vector<MotionSource::Row> rows;
  // Rounding up makes the last row fall at or after the end: 2.5 s at 3 rows per second gives 9
  // rows, the last at 2.67 s.
  const auto count = static_cast<size_t>(std::ceil(Duration() * rows_per_second));
  rows.reserve(count + 1);
  for (size_t n = 0; n <= count; ++n) {
    // Computed from n and not summed up, so rounding errors do not build up over a long script.
    const double t = static_cast<double>(n) / rows_per_second;
    rows.push_back({t, At(t)});
  }
  return MotionSource(std::move(rows));
}

// The device's z axis as seen from the fixed frame.
Vector OpticalAxis(const Quaternion& q) { return Rotate(q, {0, 0, 1}); }

// The turn that takes `from` to `to`, expressed in the axes of `from`: Product(from, result) gives
// `to`.
Quaternion Between(const Quaternion& from, const Quaternion& to) {
  return Product(Conjugate(from), to);
}

// The inverse of Rotate: a vector of the fixed frame in the device's axes.
Vector ToBody(const Quaternion& q, const Vector& v) { return Rotate(Conjugate(q), v); }

}  // namespace sim
