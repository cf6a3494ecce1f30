// A camera module's moving lens: the focus axis z and the two stabilisation axes x and y, each a
// ResonantAxis, with what couples them and what drifts.
//
// - Gravity: the module's pose gives each axis its component (SetGravity, in g, module frame);
//   the focus axis sags along z, the stabilisation axes along x and y.
// - Coupling: each stabilisation coil pushes the other axis by `cross_coupling` of its own travel
//   (the coils are not quite at right angles).
// - Temperature: the magnet weakens as it warms, every coil's force scaled by
//   1 + force_per_kelvin x (T - reference), T the module's temperature; the focus coil heats
//   above the module by its I^2 R (a thermal mass of its own; R as it stood when the current or
//   the temperature last changed), and its copper resistance rises by copper_per_kelvin a kelvin
//   of the coil's temperature.
//
// The true positions are the judge of every loop that drives this plant: Position() of each
// axis now, and Record(), which samples all three at a fixed period into log().
#pragma once

#include <vector>

#include "sim/core/clock.h"
#include "sim/devices/emission/thermal_body.h"
#include "sim/devices/lens/resonant_axis.h"

namespace sim {

class LensPlant {
 public:
  struct Parameters {
    // Ours: a 3 mm module lens, 80 Hz focus with some 200 um of travel whose step settles to 2 %
    // in about 30 ms (Q 2), 60 Hz stabilisation with +-120 um.
    ResonantAxis::Parameters focus = {.resonance_hz = 80,
                                      .q = 2,
                                      .um_per_ma = 2.5,
                                      .neutral_um = 0,
                                      .lower_stop_um = 0,
                                      .upper_stop_um = 200};
    ResonantAxis::Parameters ois_x = {.resonance_hz = 60,
                                      .q = 6,
                                      .um_per_ma = 1.2,
                                      .neutral_um = 0,
                                      .lower_stop_um = -120,
                                      .upper_stop_um = 120,
                                      .reference_g = 0};
    ResonantAxis::Parameters ois_y = ois_x;
    double cross_coupling = 0.02;
    double reference_celsius = 25;
    double force_per_kelvin = -0.0011;  // a rare-earth magnet
    double coil_ohms = 12;              // focus coil at the reference temperature
    double copper_per_kelvin = 0.00393;
    // Ours: the focus coil's rise over the module, 150 K for a steady watt, settling in a second.
    double coil_kelvin_per_watt = 150;
    Time coil_time_constant = kSecond;
  };

  struct Sample {
    Time time;
    double z, x, y;  // um
    double focus_ma, x_ma, y_ma;
  };

  LensPlant(Clock& clock, Parameters parameters);
  explicit LensPlant(Clock& clock) : LensPlant(clock, Parameters()) {}
  LensPlant(const LensPlant&) = delete;
  LensPlant& operator=(const LensPlant&) = delete;

  /// Coil currents from now on, in mA.
  void SetFocusCurrent(double milliamps);
  void SetStabiliserCurrents(double x_ma, double y_ma);
  /// The module's pose: gravity in g along the module's x, y and optical axis (z = 1 facing up).
  void SetGravity(double gx, double gy, double gz);
  void SetCelsius(double celsius);

  double celsius() const { return celsius_; }
  double focus_ma() const { return focus_ma_; }
  double x_ma() const { return x_ma_; }
  double y_ma() const { return y_ma_; }
  /// The focus coil's temperature and resistance now.
  double CoilCelsius() const { return coil_.Celsius(); }
  double CoilOhms() const;
  /// The force scale that the temperature gives every coil.
  double ForceScale() const;

  /// All three true positions now.
  Sample Now();
  /// Samples every `period` from now on into log(); 0 stops.
  void Record(Time period);
  const std::vector<Sample>& log() const { return log_; }
  void ClearLog() { log_.clear(); }

  ResonantAxis focus;
  ResonantAxis x;
  ResonantAxis y;
  /// As constructed, and so as its calibration describes it; an axis that has been retuned since
  /// has its own.
  const Parameters& parameters() const { return parameters_; }

 private:
  void Couple();
  void HeatCoil();

  Clock& clock_;
  Parameters parameters_;
  double focus_ma_ = 0;
  double x_ma_ = 0;
  double y_ma_ = 0;
  double celsius_;
  ThermalBody coil_;
  Time period_ = 0;
  Timer sampler_;
  std::vector<Sample> log_;
};

}  // namespace sim
