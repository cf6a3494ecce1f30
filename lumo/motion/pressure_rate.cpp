/*
 * Picks the barometer's interval from demand and activity, timing both waits from the shared
 * reference_, and turns raw readings into corrected pascals.
 */
#include "lumo/motion/pressure_rate.h"

#include <algorithm>

namespace lumo::motion {

std::optional<uint32_t> PressureRateControl::setDemand(bool demand) {
  if (demand == demand_) {
    return std::nullopt;
  }
  demand_ = demand;
  if (demand) {
    state_ = kFast;
    // Zero makes the next activity report start the wait.
    reference_ = 0;
    return kFastUs;
  }
  state_ = kOff;
  return 0;
}

std::optional<uint32_t> PressureRateControl::onActivity(uint32_t activityClass, uint64_t t) {
  if ((!rateControlAllowed_ && !alwaysOn_) || state_ == kOff) {
    return std::nullopt;
  }
  if (reference_ == 0) {
    reference_ = t;
  }
  if (state_ == kSlow) {
    // A resting class restarts the wait, so speeding up takes over 2 s without one.
    if ((activityClass & kRestingClasses) != 0) {
      reference_ = t;
    }
    if (t - reference_ > kSpeedUpAfterUs) {
      state_ = kFast;
      reference_ = t;
      return kFastUs;
    }
    return std::nullopt;
  }
  // Here any class without a still bit restarts the wait instead.
  if ((activityClass & kStillClasses) == 0) {
    reference_ = t;
  }
  if (t - reference_ > slowDownAfter_) {
    state_ = kSlow;
    reference_ = t;
    return kSlowUs;
  }
  return std::nullopt;
}

void PressureRateControl::setAlwaysOn(bool on) {
  alwaysOn_ = on;
  slowDownAfter_ = on ? kAlwaysOnSlowDownAfterUs : kSlowDownAfterUs;
}

float sPressureCorrection::Correct(int32_t pressureQ16, int32_t temperatureQ16) const {
  // kPa in Q16.16 to Pa: 1000 / 65536.
  const float temperature = static_cast<float>(temperatureQ16) * (1.0f / 65536.0f);
  // With coefficient 2 and cap 40, a reading at 50 degrees loses 80 Pa, not 100.
  return offset + static_cast<float>(pressureQ16) * 0.0152587890625f -
         coefficient * std::min(temperature, temperatureCap);
}

}  // namespace lumo::motion
