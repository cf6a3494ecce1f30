// The gyro bias estimator core.

#include "lumo/motion/gyro_bias_estimator.h"

#include <algorithm>
#include <cmath>

#include "lumo/motion/units.h"

namespace lumo::motion {

void GyroBiasEstimator::Reset(uint64_t ageUs) {
  ready_ = converged_ = worstCase_ = false;
  lastFeedUs_ = 0;
  updates_ = 0;
  if (ageUs >= kColdStartAgeUs) {
    dynamicBias_ = {};
    variance_ = {kInitialVariance, kInitialVariance, kInitialVariance};
    temperatureBiasValid_ = false;
  }
}

void GyroBiasEstimator::Feed(uint64_t timeUs) {
  lastFeedUs_ = timeUs;
  if (!converged_) {
    converged_ = MaxAbsComponent(variance_) < kConvergedVariance;
  }
  worstCase_ = worstCaseInput_ && !converged_;
  if (report_ != nullptr) {
    report_(State(), reportUser_);
  }
}

void GyroBiasEstimator::SetTemperatureBias(sVec3 bias, bool worstCase, float uncertainty) {
  temperatureBias_ = bias;
  worstCaseInput_ = worstCase;
  modelUncertainty_ = uncertainty;
  temperatureBiasValid_ = true;
  Feed(lastFeedUs_);
}

void GyroBiasEstimator::BiasFitReset() {
  dynamicBias_ = {};
  variance_ = {kInitialVariance, kInitialVariance, kInitialVariance};
  converged_ = false;
}

float GyroBiasEstimator::BiasUncertainty() const {
  constexpr float kFloor = 0.00174f;  // rad/s
  constexpr float kSpan = 0.01566f;
  const float spread = std::sqrt(MaxComponent(variance_));
  const float t = std::min((spread - kFloor) / kSpan, 1.0f);
  if (t < 0) {
    return 0.0996947f;
  }
  return ToDegrees(kFloor + t * (kUpperUncertainty - kFloor));
}

sGyroBiasState GyroBiasEstimator::State() const {
  sGyroBiasState s{};
  const float uncertainty = BiasUncertainty();
  for (int i = 0; i < 3; ++i) {
    s.dynamicBias[i] = dynamicBias_[i];
    s.temperatureBias[i] = temperatureBias_[i];
    s.variance[i] = variance_[i];
    s.uncertainty[i] = uncertainty;
  }
  s.timeUs = lastFeedUs_;
  s.modelUncertainty = modelUncertainty_;
  s.zeroRateUpdates = updates_;
  s.converged = converged_;
  s.ready = ready_;
  s.worstCase = worstCase_;
  s.worstCaseInput = worstCaseInput_;
  s.temperatureBiasValid = temperatureBiasValid_;
  return s;
}

}  // namespace lumo::motion
