// The temperature of a part that an emitter heats: one thermal mass coupled to its surroundings,
// dT/dt = (ambient + kelvin_per_watt x P - T) / time_constant, with P the power put into it. The
// power changes in steps (a pulse starts, a pulse ends), so between steps the temperature follows
// the exact exponential; a pulsed emitter heats by its mean power without a step per pulse.
#pragma once

#include "sim/core/clock.h"

namespace sim {

class ThermalBody {
 public:
  struct Parameters {
    double ambient_celsius = 30;
    double kelvin_per_watt = 40;  // the rise that a steady watt gives at equilibrium
    Time time_constant = 2 * kSecond;
  };

  ThermalBody(Clock& clock, Parameters parameters);
  explicit ThermalBody(Clock& clock) : ThermalBody(clock, Parameters()) {}

  /// The power that heats it from now on, in watts.
  void SetPower(double watts);
  double power() const { return watts_; }
  /// Its temperature now, in degrees Celsius.
  double Celsius() const;
  /// How far it stands above its surroundings now.
  double Rise() const { return Celsius() - parameters_.ambient_celsius; }
  /// Puts it at a temperature now, as a test's hot start; it goes on from there.
  void SetCelsius(double celsius);
  /// The surroundings change now; the body keeps the temperature it has.
  void SetAmbient(double celsius);
  const Parameters& parameters() const { return parameters_; }

 private:
  void Settle();

  Clock& clock_;
  Parameters parameters_;
  double watts_ = 0;
  double celsius_;  // at since_
  Time since_;
};

}  // namespace sim
