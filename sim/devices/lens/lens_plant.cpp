#include "sim/devices/lens/lens_plant.h"

namespace sim {

LensPlant::LensPlant(Clock& clock, Parameters parameters)
    : focus(clock, parameters.focus),
      x(clock, parameters.ois_x),
      y(clock, parameters.ois_y),
      clock_(clock),
      parameters_(parameters),
      celsius_(parameters.reference_celsius),
      coil_(clock, {.ambient_celsius = parameters.reference_celsius,
                    .kelvin_per_watt = parameters.coil_kelvin_per_watt,
                    .time_constant = parameters.coil_time_constant}),
      sampler_(clock, [this] {
        log_.push_back(Now());
        sampler_.Start(period_);
      }) {}

void LensPlant::SetFocusCurrent(double milliamps) {
  focus_ma_ = milliamps;
  focus.SetCurrent(milliamps);
  HeatCoil();
}

// The power at the coil's present resistance; the next change of current or temperature takes
// the resistance that the heat has given it by then.
void LensPlant::HeatCoil() {
  const double amps = focus_ma_ / 1000;
  coil_.SetPower(amps * amps * CoilOhms());
}

void LensPlant::SetStabiliserCurrents(double x_ma, double y_ma) {
  x_ma_ = x_ma;
  y_ma_ = y_ma;
  x.SetCurrent(x_ma);
  y.SetCurrent(y_ma);
  Couple();
}

// Each stabilisation coil's force, as the static travel it gives its own axis, leaks into the
// other axis.
void LensPlant::Couple() {
  const double scale = ForceScale() * parameters_.cross_coupling;
  x.SetCrossTravel(scale * y.parameters().um_per_ma * y_ma_);
  y.SetCrossTravel(scale * x.parameters().um_per_ma * x_ma_);
}

void LensPlant::SetGravity(double gx, double gy, double gz) {
  focus.SetGravity(gz);
  x.SetGravity(gx);
  y.SetGravity(gy);
}

void LensPlant::SetCelsius(double celsius) {
  // The coil keeps its rise over the module.
  const double rise = coil_.Rise();
  coil_.SetAmbient(celsius);
  coil_.SetCelsius(celsius + rise);
  celsius_ = celsius;
  const double scale = ForceScale();
  focus.SetForceScale(scale);
  x.SetForceScale(scale);
  y.SetForceScale(scale);
  Couple();
  HeatCoil();
}

double LensPlant::ForceScale() const {
  return 1 + parameters_.force_per_kelvin * (celsius_ - parameters_.reference_celsius);
}

double LensPlant::CoilOhms() const {
  return parameters_.coil_ohms *
         (1 + parameters_.copper_per_kelvin * (coil_.Celsius() - parameters_.reference_celsius));
}

LensPlant::Sample LensPlant::Now() {
  return {clock_.Now(), focus.Position(), x.Position(), y.Position(), focus_ma_, x_ma_, y_ma_};
}

void LensPlant::Record(Time period) {
  period_ = period;
  sampler_.Cancel();
  if (period > 0) {
    sampler_.Start(period);
  }
}

}  // namespace sim
