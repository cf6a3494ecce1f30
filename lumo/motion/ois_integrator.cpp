// Integration and prediction for optical stabilisation.

#include "lumo/motion/ois_integrator.h"

#include "lumo/motion/units.h"

namespace lumo::motion {

void OisIntegrator::Reset(float dtSeconds, float predictionSeconds) {
  *this = {};
  dt_ = dtSeconds;
  prediction_ = predictionSeconds;
}

void OisIntegrator::Start(sVec3 bias) {
  bias_ = bias;
  integrate_ = true;
}

void OisIntegrator::Feed(sVec3 degreesPerSecond, uint64_t timeUs) {
  const sVec3 w = degreesPerSecond * kRadiansPerDegree;
  // The first sample, or one whose time has not advanced, reuses the last interval, at first the
  // nominal one.
  if (lastUs_ != 0 && lastUs_ < timeUs) {
    dt_ = static_cast<float>(timeUs - lastUs_) * 1e-6f;
  }
  // Recorded even before Start, so the first integrated step has a measured interval.
  lastUs_ = timeUs;
  if (!integrate_) {
    return;
  }
  q_ = Product(FromRotationVector(w * dt_), q_);
  corrected_ = w - bias_;
  const sVec3 previous = filtered_;
  filtered_ = corrected_ * kSmoothing + previous * kMemory;
  sVec3 ahead = filtered_;
  // Half the prediction times the slope gives the mean rate over the interval: 20 ms ahead at 5 ms
  // samples adds twice the last change.
  if (havePrevious_ && dt_ > 0) {
    ahead += (filtered_ - previous) * (prediction_ / dt_ * 0.5f);
  }
  havePrevious_ = true;
  predicted_ = Product(FromRotationVector(ahead * prediction_), q_);
}

}  // namespace lumo::motion
