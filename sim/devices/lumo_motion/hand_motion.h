// A camera held in a hand, as a script of three parts: lying still on its back while the gyro's
// bias is learnt, a smooth turn into a tilted pose, and hand-shake about that pose. Unless the
// script sways the hand as well, the device only turns (its centre stays put), so its
// accelerometer feels gravity alone; a sway is a sum of sines of the hand's own acceleration on
// the world's axes during the shake, which the accelerometer feels beside gravity.
//
// The attitude is the rotation vector theta(t) = pose(t) + shake(t) on the body's axes, turned
// into a quaternion by the exponential map; the body's rate is the exact derivative of that map,
// w = Jr(theta) theta', so what the gyro feels and what the attitude does agree to rounding. The
// shake is a sum of sines, each with its own frequency, amplitude per axis and phase.
//
// Ours, the default shake (HandTremor): five tones from 1.5 to 11 Hz whose amplitudes fall about
// as 1/f, the slow sway of the arm at 1.5-3 Hz above the physiological tremor at 8-11 Hz; some
// 0.17 degrees RMS about the body's x and y, 0.04 about z, a few degrees a second of rate.
#pragma once

#include <array>
#include <vector>

#include "sim/devices/lumo_motion/motion_source.h"

namespace sim {

/// Body to world, scalar first.
struct Quaternion {
  double w = 1, x = 0, y = 0, z = 0;
};

struct Tremor {
  double hz;
  std::array<double, 3> degrees;  // amplitude of the turn about each body axis
  double phase;                   // rad
};

std::vector<Tremor> HandTremor();

struct Sway {
  double hz;
  std::array<double, 3> amplitude;  // m/s² on the world's axes (z up)
  double phase;                     // rad
};

struct HandScript {
  double rest = 3;                       // s lying flat, face up
  std::array<double, 3> tilt_degrees{};  // the pose, a rotation vector in degrees
  double turn = 0.5;                     // s from lying flat to the pose; 0 jumps, no rate
  double hold = 1;                       // s still in the pose
  double shake = 0;                      // s of hand-shake about it
  std::vector<Tremor> tremor = HandTremor();
  std::vector<Sway> sway;  // none: the hand turns only
};

class HandMotion {
 public:
  explicit HandMotion(HandScript script);

  /// When each part begins and the script ends, in s.
  double TurnStart() const { return script_.rest; }
  double HoldStart() const { return script_.rest + script_.turn; }
  double ShakeStart() const { return HoldStart() + script_.hold; }
  double Duration() const { return ShakeStart() + script_.shake; }

  /// The rotation vector of the attitude, rad.
  std::array<double, 3> Angles(double t) const;
  Quaternion Attitude(double t) const;
  /// What the chips feel at `t` s: the body's rate, gravity's specific force and the earth's field
  /// on the body's axes, and the pressure at sea level. After the end the last pose holds.
  Motion At(double t) const;
  /// Rows of At() at the rate, for lumo's chips; between rows they interpolate.
  MotionSource Source(double rows_per_second = 1000) const;

  const HandScript& script() const { return script_; }

 private:
  std::array<double, 3> Rates(double t) const;  // d theta / dt

  HandScript script_;
};

/// The camera's optical axis in the world, R (0, 0, 1), and what a turn does to the picture.
std::array<double, 3> OpticalAxis(const Quaternion& q);
/// The rotation from `from` to `to` in the body: from^-1 to.
Quaternion Between(const Quaternion& from, const Quaternion& to);
/// `v` on the body's axes, for `v` on the world's.
std::array<double, 3> ToBody(const Quaternion& q, const std::array<double, 3>& v);

}  // namespace sim
