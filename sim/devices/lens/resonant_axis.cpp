/*
 * Advances a spring-held lens lazily: nothing moves until a reader or a setter calls Advance,
 * which brings the state from at_ up to the clock in short exact steps. Setters advance before
 * they store, so the time already passed is worked out under the old inputs. Main mode and
 * parasitic mode are integrated separately about their own equilibria and summed in Position,
 * while the stops act on the main mode in Step and on the sum in Position.
 */
#include "sim/devices/lens/resonant_axis.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "sim/core/error.h"

namespace sim {
namespace {

// Displacement from equilibrium and its speed per second; callers subtract the equilibrium first
// and add it back after.
struct Motion {
  double x, v;
};

// The free motion of x'' + 2 zeta w x' + w^2 x = 0 over h seconds, in the closed form of each
// damping regime.
Motion Oscillate(Motion start, double w, double zeta, double h) {
  const double x0 = start.x;
  const double v0 = start.v;
  // zeta is 0.5 / Q, so Q 2 gives 0.25 and rings, Q 0.5 gives exactly 1, and a lower Q creeps back
  // without ringing. The critical case needs its own branch because wd, or r1 - r2, would be zero
  // as a divisor.
  if (zeta < 1) {
    const double wd = w * std::sqrt(1 - zeta * zeta);
    const double decay = std::exp(-zeta * w * h);
    const double c = std::cos(wd * h);
    const double s = std::sin(wd * h);
    return {decay * (x0 * c + (v0 + zeta * w * x0) / wd * s),
            decay * (v0 * c - (w * w * x0 + zeta * w * v0) / wd * s)};
  }
  if (zeta == 1) {
    const double decay = std::exp(-w * h);
    return {(x0 + (v0 + w * x0) * h) * decay, (v0 - w * (v0 + w * x0) * h) * decay};
  }
  const double root = w * std::sqrt(zeta * zeta - 1);
  const double r1 = -zeta * w + root;
  const double r2 = -zeta * w - root;
  // The weights of the two decays fit the start: a + b = x0 and r1 a + r2 b = v0.
  const double a = (v0 - r2 * x0) / (r1 - r2);
  const double b = x0 - a;
  return {a * std::exp(r1 * h) + b * std::exp(r2 * h),
          r1 * a * std::exp(r1 * h) + r2 * b * std::exp(r2 * h)};
}

void Check(const ResonantAxis::Parameters& parameters) {
  // Each test is a negated comparison so that a NaN fails it too.
  if (!(parameters.resonance_hz > 0) || !(parameters.q > 0) ||
      !(parameters.lower_stop_um < parameters.upper_stop_um) || !(parameters.parasitic_hz >= 0) ||
      !(parameters.parasitic_q > 0)) {
    Fail("a lens axis needs a resonance and Q above 0 and its lower stop below its upper one");
  }
}

}  // namespace

ResonantAxis::ResonantAxis(Clock& clock, Parameters parameters)
    : clock_(clock),
      parameters_(parameters),
      omega_(2 * std::numbers::pi * parameters.resonance_hz),
      zeta_(0.5 / parameters.q),
      gravity_(parameters.reference_g),
      at_(clock.Now()) {
  Check(parameters);
  z_ = StaticPosition();
}

void ResonantAxis::Retune(const Parameters& parameters) {
  Check(parameters);
  // The past must be played out with the old mechanics before they are replaced. The speed and the
  // inputs carry over, and the position is pulled inside the new stops.
  Advance();
  parameters_ = parameters;
  omega_ = 2 * std::numbers::pi * parameters.resonance_hz;
  zeta_ = 0.5 / parameters.q;
  z_ = std::clamp(z_, parameters.lower_stop_um, parameters.upper_stop_um);
  // Step leaves the parasitic state alone at 0 Hz, so an old displacement would stay in Position
  // for good.
  if (parameters.parasitic_hz == 0) {
    parasitic_z_ = parasitic_v_ = 0;
  }
}

double ResonantAxis::SagUm() const { return kStandardGravity / (omega_ * omega_) * 1e6; }

double ResonantAxis::CoilTravel() const {
  return parameters_.um_per_ma * current_ma_ * force_scale_;
}

// The main mode carries the share of the coil's travel that the parasitic one does not, so that
// at rest the two add up to the whole.
double ResonantAxis::Equilibrium() const {
  return parameters_.neutral_um + (parameters_.reference_g - gravity_) * SagUm() +
         (1 - parameters_.parasitic_share) * CoilTravel() + cross_um_;
}

double ResonantAxis::StaticPosition() const {
  return std::clamp(Equilibrium() + parameters_.parasitic_share * CoilTravel(),
                    parameters_.lower_stop_um, parameters_.upper_stop_um);
}

double ResonantAxis::HoldingCurrent(double um) const {
  const double rest =
      parameters_.neutral_um + (parameters_.reference_g - gravity_) * SagUm() + cross_um_;
  // Inverts StaticPosition without its stops, so a height out of reach still gets a current. The
  // whole sensitivity applies, as both modes' shares add up at rest: 100 um above rest at 2.5
  // um/mA and full force takes 40 mA.
  return (um - rest) / (parameters_.um_per_ma * force_scale_);
}

void ResonantAxis::SetCurrent(double milliamps) {
  Advance();
  current_ma_ = milliamps;
}

void ResonantAxis::SetGravity(double g_axis) {
  Advance();
  gravity_ = g_axis;
}

void ResonantAxis::SetForceScale(double scale) {
  Advance();
  force_scale_ = scale;
}

void ResonantAxis::SetCrossTravel(double um) {
  Advance();
  cross_um_ = um;
}

double ResonantAxis::Position() {
  Advance();
  return std::clamp(z_ + parasitic_z_, parameters_.lower_stop_um, parameters_.upper_stop_um);
}

double ResonantAxis::Velocity() {
  Advance();
  return v_;
}

bool ResonantAxis::OnStop() {
  Advance();
  // Exact equality works because Step assigns the stop's own value to z_. The parasitic
  // displacement is not considered.
  return v_ == 0 && (z_ == parameters_.lower_stop_um || z_ == parameters_.upper_stop_um);
}

void ResonantAxis::Advance() {
  const Time now = clock_.Now();
  // A second call at the same instant does nothing. The work grows with the time elapsed: 1 ms
  // takes 200 pieces.
  while (at_ < now) {
    const Time piece = std::min(kMaxPiece, now - at_);
    Step(ToSeconds(piece));
    at_ += piece;
  }
}

// The free motion about the equilibrium, then the stops; the parasitic mode about its own.
void ResonantAxis::Step(double h) {
  const double e = Equilibrium();
  const Motion free = Oscillate({z_ - e, v_}, omega_, zeta_, h);
  z_ = e + free.x;
  v_ = free.v;
  if (parameters_.parasitic_hz > 0) {
    const double ep = parameters_.parasitic_share * CoilTravel();
    const Motion mode = Oscillate({parasitic_z_ - ep, parasitic_v_},
                                  2 * std::numbers::pi * parameters_.parasitic_hz,
                                  0.5 / parameters_.parasitic_q, h);
    parasitic_z_ = ep + mode.x;
    parasitic_v_ = mode.v;
  }
  // Speed into the stop is lost, and speed away from it survives only if the equilibrium lies
  // inside the travel. A resting lens leaves by itself once e moves inside, since the next free
  // motion carries it off.
  if (z_ <= parameters_.lower_stop_um) {
    z_ = parameters_.lower_stop_um;
    v_ = std::max(v_, 0.0);
    if (e <= z_) {
      v_ = 0;
    }
  } else if (z_ >= parameters_.upper_stop_um) {
    z_ = parameters_.upper_stop_um;
    v_ = std::min(v_, 0.0);
    if (e >= z_) {
      v_ = 0;
    }
  }
}

}  // namespace sim
