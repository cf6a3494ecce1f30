// Synthetic motion of a person carrying the device, from physics: the body's centre of mass rises
// and falls once per step, sways sideways once per stride and surges forward, the heel strikes add
// harmonics, and vehicles shake the device at their own frequencies. Each kind of motion is a
// small model with a few parameters and a seed; At() gives what the device's chips feel, on its
// own axes, in the units of MotionSource.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "sim/devices/lumo_motion/motion_source.h"

namespace sim {

enum class Activity : uint8_t {
  kStill,     // lying on a table
  kHandHeld,  // held still in a hand: tremor and slow drift
  kWalking,
  kRunning,
  kCycling,         // in a trouser pocket on the pedalling thigh
  kCyclingMounted,  // on the handlebar
  kScooter,
  kTrain,
  kDrivingHand,    // held in a driving car
  kDrivingStowed,  // lying in a driving car
};

struct SyntheticParameters {
  double cadence = 2.0;  // steps (or pedal turns) per second
  double bounce = 3.0;   // m/s², the vertical acceleration at the step frequency
  double roll = 0;       // rad, the device's fixed orientation on the body
  double pitch = 0;
  double yaw = 0;
  uint32_t seed = 1;
};

class SyntheticMotion {
 public:
  SyntheticMotion(Activity activity, const SyntheticParameters& parameters);

  /// At `t` seconds, standing at `altitude` metres and climbing at `climb` m/s.
  Motion At(double t, double altitude = 0) const;

 private:
  struct Tone {
    double frequency;  // Hz
    double amplitude;  // m/s² or rad
    double phase;
  };
  std::array<double, 3> WorldAcceleration(double t) const;

  Activity activity_;
  SyntheticParameters parameters_;
  std::array<Tone, 6> vibration_[3];  // per world axis
  std::array<Tone, 2> drift_[3];      // of the orientation, per angle
};

/// The pressure at `altitude` metres in the standard atmosphere.
double PressureAt(double altitude);

/// The built-in walk: standing 5 s, then three minutes of walking at 2 steps a second with 7 m
/// of stairs in the middle, then standing 5 s; rows at 200 Hz.
MotionSource::Row WalkScriptRow(double t);
inline constexpr double kWalkScriptSeconds = 190;
inline constexpr double kWalkStart = 5;
inline constexpr double kWalkEnd = 185;
inline constexpr double kStairsStart = 80;
inline constexpr double kStairsHeight = 7;
inline constexpr double kStairsRate = 0.34;  // m/s: a riser of 17 cm per step
inline constexpr double kWalkCadence = 2.0;

/// The built-in run: standing 5 s, walking 40 s, running 40 s at 2.8 steps a second, standing 5 s.
MotionSource::Row RunScriptRow(double t);
inline constexpr double kRunScriptSeconds = 90;

}  // namespace sim
