/*
 * Stores a temperature with the moment it held, and works out the present one from the exponential
 * only when asked. That formula takes power and surroundings as constant since since_, so a change
 * to either must call Settle first, or it would apply to the past as well.
 */
#include "sim/devices/emission/thermal_body.h"

#include <cmath>

namespace sim {

ThermalBody::ThermalBody(Clock& clock, Parameters parameters)
    : clock_(clock),
      parameters_(parameters),
      celsius_(parameters.ambient_celsius),
      since_(clock.Now()) {}

double ThermalBody::Celsius() const {
  const double target = parameters_.ambient_celsius + parameters_.kelvin_per_watt * watts_;
  const double elapsed = static_cast<double>(clock_.Now() - since_);
  const double tau = static_cast<double>(parameters_.time_constant);
  // From 25 degrees with a target of 65, one time constant leaves 40 x 0.368 of the gap, which
  // gives about 50.3.
  return target + (celsius_ - target) * std::exp(-elapsed / tau);
}

void ThermalBody::Settle() {
  celsius_ = Celsius();
  since_ = clock_.Now();
}

void ThermalBody::SetPower(double watts) {
  Settle();
  watts_ = watts;
}

void ThermalBody::SetCelsius(double celsius) {
  celsius_ = celsius;
  since_ = clock_.Now();
}

void ThermalBody::SetAmbient(double celsius) {
  Settle();
  parameters_.ambient_celsius = celsius;
}

}  // namespace sim
