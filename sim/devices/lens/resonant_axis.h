// One axis of a voice-coil lens actuator: a moving mass on a spring with viscous damping, pushed
// by the coil's force and by gravity, between two mechanical stops.
//
//   z'' + (w0 / Q) z' + w0^2 (z - rest) = w0^2 s I
//
// with z the lens position in micrometres, w0 = 2 pi f0, s the static sensitivity in um/mA and
// I the coil current, and `rest` the position without current, which gravity moves: a spring of
// stiffness k holding a mass m sags m g / k = g / w0^2 under one g. The sag is counted from the
// axis's reference pose, in which the lens rests at `neutral`: rest = neutral + (g_reference -
// g_axis) x sag. A focus axis is calibrated facing up (g_reference 1: gravity pulls the lens
// fully toward its bottom stop), so facing the horizon it rests one sag higher; a stabilisation
// axis lies across gravity in that pose (g_reference 0).
//
// The input changes in steps (a code is written, the module turns), so between steps the motion
// is the exact solution of the equation with a constant right-hand side; the axis advances in
// pieces no longer than kMaxPiece so that a stop is met within a few microseconds. A stop is
// inelastic: the lens stays on it, without speed, while the net force pushes it there.
//
// A module may also have a parasitic mode (a rocking of the carrier, say 150 Hz): a second
// oscillator of its own resonance and Q, driven by the coil alone, which takes a share of the
// coil's static travel from the main mode; its displacement adds to the position that sensors
// and log see (within the stops), so at rest nothing changes and a step rings at both.
#pragma once

#include "sim/core/clock.h"

namespace sim {

class ResonantAxis {
 public:
  static constexpr Time kMaxPiece = 5 * kMicrosecond;
  static constexpr double kStandardGravity = 9.80665;  // m/s^2

  struct Parameters {
    double resonance_hz = 80;
    double q = 8;
    double um_per_ma = 2.5;  // static travel per mA of coil current
    double neutral_um = 0;   // rest without current, lens facing up
    double lower_stop_um = -1e9;
    double upper_stop_um = 1e9;
    double reference_g = 1;   // gravity along the axis in the pose where it rests at neutral
    double parasitic_hz = 0;  // 0: none
    double parasitic_q = 20;
    double parasitic_share = 0;  // of the coil's static travel
  };

  ResonantAxis(Clock& clock, Parameters parameters);

  /// The coil current from now on, in mA.
  void SetCurrent(double milliamps);
  /// The component of gravity along the axis from now on, in g, toward its lower stop: 1 pulls
  /// the lens fully that way, 0 is across the axis. It starts at the reference.
  void SetGravity(double g_axis);
  /// Scales the coil's force from now on, as a warm magnet weakens: 1 is the calibrated force.
  void SetForceScale(double scale);
  /// A force that another axis's coil exerts on this one, as the travel it would give statically.
  void SetCrossTravel(double um);
  /// Other mechanics from now on, the lens where it is and as fast: a module that is not the one
  /// its calibration describes (another resonance, Q or sensitivity, a parasitic mode, other
  /// stops), set after its chip has been fitted.
  void Retune(const Parameters& parameters);

  /// The lens position and speed now.
  double Position();
  double Velocity();
  /// Whether the lens rests on a stop now.
  bool OnStop();

  /// The sag under one g: g / w0^2.
  double SagUm() const;
  /// Where the lens comes to rest under the present inputs, stops included.
  double StaticPosition() const;
  /// The coil current that holds the lens still at `um` under the present gravity, force scale
  /// and cross travel.
  double HoldingCurrent(double um) const;
  const Parameters& parameters() const { return parameters_; }

 private:
  void Advance();
  void Step(double seconds);
  double Equilibrium() const;
  double CoilTravel() const;

  Clock& clock_;
  Parameters parameters_;
  double omega_;
  double zeta_;
  double current_ma_ = 0;
  double gravity_;
  double force_scale_ = 1;
  double cross_um_ = 0;
  double z_;
  double v_ = 0;
  double parasitic_z_ = 0;
  double parasitic_v_ = 0;
  Time at_;
};

}  // namespace sim
