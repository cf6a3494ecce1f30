#include "sim/devices/lens/resonant_axis.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "sim/core/error.h"

namespace sim {

ResonantAxis::ResonantAxis(Clock& clock, Parameters parameters)
    : clock_(clock),
      parameters_(parameters),
      omega_(2 * std::numbers::pi * parameters.resonance_hz),
      zeta_(0.5 / parameters.q),
      gravity_(parameters.reference_g),
      at_(clock.Now()) {
  if (!(parameters.resonance_hz > 0) || !(parameters.q > 0) ||
      !(parameters.lower_stop_um < parameters.upper_stop_um)) {
    Fail("a lens axis needs a resonance and Q above 0 and its lower stop below its upper one");
  }
  z_ = StaticPosition();
}

double ResonantAxis::SagUm() const { return kStandardGravity / (omega_ * omega_) * 1e6; }

double ResonantAxis::Equilibrium() const {
  return parameters_.neutral_um + (parameters_.reference_g - gravity_) * SagUm() +
         parameters_.um_per_ma * current_ma_ * force_scale_ + cross_um_;
}

double ResonantAxis::StaticPosition() const {
  return std::clamp(Equilibrium(), parameters_.lower_stop_um, parameters_.upper_stop_um);
}

double ResonantAxis::HoldingCurrent(double um) const {
  const double rest =
      parameters_.neutral_um + (parameters_.reference_g - gravity_) * SagUm() + cross_um_;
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
  return z_;
}

double ResonantAxis::Velocity() {
  Advance();
  return v_;
}

bool ResonantAxis::OnStop() {
  Advance();
  return v_ == 0 && (z_ == parameters_.lower_stop_um || z_ == parameters_.upper_stop_um);
}

void ResonantAxis::Advance() {
  const Time now = clock_.Now();
  while (at_ < now) {
    const Time piece = std::min(kMaxPiece, now - at_);
    Step(ToSeconds(piece));
    at_ += piece;
  }
}

// The free motion about the equilibrium e, x = z - e, over h seconds, in the closed form of each
// damping regime; then the stops.
void ResonantAxis::Step(double h) {
  const double e = Equilibrium();
  const double x0 = z_ - e;
  const double v0 = v_;
  const double w = omega_;
  double x;
  double v;
  if (zeta_ < 1) {
    const double wd = w * std::sqrt(1 - zeta_ * zeta_);
    const double decay = std::exp(-zeta_ * w * h);
    const double c = std::cos(wd * h);
    const double s = std::sin(wd * h);
    x = decay * (x0 * c + (v0 + zeta_ * w * x0) / wd * s);
    v = decay * (v0 * c - (w * w * x0 + zeta_ * w * v0) / wd * s);
  } else if (zeta_ == 1) {
    const double decay = std::exp(-w * h);
    x = (x0 + (v0 + w * x0) * h) * decay;
    v = (v0 - w * (v0 + w * x0) * h) * decay;
  } else {
    const double root = w * std::sqrt(zeta_ * zeta_ - 1);
    const double r1 = -zeta_ * w + root;
    const double r2 = -zeta_ * w - root;
    const double a = (v0 - r2 * x0) / (r1 - r2);
    const double b = x0 - a;
    x = a * std::exp(r1 * h) + b * std::exp(r2 * h);
    v = r1 * a * std::exp(r1 * h) + r2 * b * std::exp(r2 * h);
  }
  z_ = e + x;
  v_ = v;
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
