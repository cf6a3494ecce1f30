// The barometer's rate while the motion service wants pressure: fast (40 ms) while the device
// moves, slow (1 s) once it has been still for a while, off while nobody listens. And the host's
// temperature correction of each reading.
#pragma once

#include <cstdint>
#include <optional>

namespace lumo::motion {

class PressureRateControl {
 public:
  enum State : uint32_t { kOff = 0, kSlow = 1, kFast = 2 };

  static constexpr uint32_t kFastUs = 40000;
  static constexpr uint32_t kSlowUs = 1000000;
  static constexpr uint64_t kSpeedUpAfterUs = 2000000;
  static constexpr uint64_t kSlowDownAfterUs = 5000000;
  static constexpr uint64_t kAlwaysOnSlowDownAfterUs = 60000000;

  /// Whether anybody listens now. Gives the interval to switch to, when it changes.
  std::optional<uint32_t> setDemand(bool demand);
  /// The activity engine's newest class at time `t` (µs). Gives the interval to switch to.
  std::optional<uint32_t> onActivity(uint32_t activityClass, uint64_t t);

  /// The host's option that keeps the barometer on: it waits longer before slowing down.
  void setAlwaysOn(bool on);
  /// Cleared when the barometer is not the part whose rate may be changed.
  void setRateControlAllowed(bool allowed) { rateControlAllowed_ = allowed; }

  State state() const { return state_; }
  bool alwaysOn() const { return alwaysOn_; }

 private:
  // Classes in which the device is not carried about: they hold the slow rate.
  static constexpr uint32_t kRestingClasses = 0x303;
  // Either bit: the device lies still, which lets the fast rate lapse.
  static constexpr uint32_t kStillClasses = 0x3;

  State state_ = kOff;
  uint64_t reference_ = 0;  // 0: not set
  uint64_t slowDownAfter_ = kSlowDownAfterUs;
  bool demand_ = false;
  bool rateControlAllowed_ = true;
  bool alwaysOn_ = false;
};

/// The host's fit of the barometer's temperature error: pressure in Pa from the sample's kPa and
/// degrees Celsius (both Q16.16).
struct sPressureCorrection {
  float coefficient = 0;                 // Pa per degree
  float offset = 0;                      // Pa
  float temperatureCap = 3.4028235e38f;  // degrees; the correction stops growing above it

  float Correct(int32_t pressureQ16, int32_t temperatureQ16) const;
};

}  // namespace lumo::motion
