// The gyro bias estimator core.

#include "lumo/motion/gyro_bias_estimator.h"

#include <algorithm>
#include <cmath>

#include "lumo/motion/motion_log.h"
#include "lumo/motion/units.h"

namespace lumo::motion {

void GyroBiasEstimator::Reset(uint64_t ageUs) {
  // Cleared on a warm start too. The variance survives there, so the next Feed sets converged_
  // again at once if it is still small enough.
  ready_ = converged_ = worstCase_ = false;
  lastFeedUs_ = 0;
  updates_ = 0;
  if (ageUs >= kColdStartAgeUs) {
    MOTION_LOG("VorpelGyroBiasEstimator::reset: cold start");
    dynamicBias_ = {};
    biasVariance = {kInitialVariance, kInitialVariance, kInitialVariance};
    temperatureBiasValid_ = false;
  } else {
    MOTION_LOG("VorpelGyroBiasEstimator::reset: warm start [%f < %f]",
               static_cast<double>(ageUs) * 1e-6, static_cast<double>(kColdStartAgeUs) * 1e-6);
  }
  MOTION_LOG(
      "VorpelGyroBiasEstimator::reset: dbias.x,%.2e,.y,%.2e,.z,%.2e,P.x,%.2e,.y,%.2e,.z,%.2e",
      dynamicBias_.x, dynamicBias_.y, dynamicBias_.z, biasVariance.x, biasVariance.y,
      biasVariance.z);
}

void GyroBiasEstimator::Feed(uint64_t timeUs) {
  lastFeedUs_ = timeUs;
  if (!converged_) {
    // The worst axis decides. Convergence latches: a variance that grows again does not undo it,
    // only Reset or BiasFitReset does.
    converged_ = MaxAbsComponent(biasVariance) < kConvergedVariance;
    if (converged_) {
      MOTION_LOG("VorpelGyroBiasEstimator::feedGyro: converged!");
    }
  }
  worstCase_ = worstCaseInput_ && !converged_;
  MOTION_LOG_AT(
      2,
      "SENSOR,GyroBiasEstimator,dbias.x,%.2e,.y,%.2e,.z,%.2e,tbias.x,%.2e,.y,%.2e,.z,%.2e,"
      "P.x,%.2e,.y,%.2e,.z,%.2e,converged,%u,ready,%u,worstcase,%u,timestamp,%lld",
      dynamicBias_.x, dynamicBias_.y, dynamicBias_.z, temperatureBias_.x, temperatureBias_.y,
      temperatureBias_.z, biasVariance.x, biasVariance.y, biasVariance.z, converged_ ? 1u : 0u,
      ready_ ? 1u : 0u, worstCase_ ? 1u : 0u, static_cast<long long>(timeUs));
  if (report_ != nullptr) {
    report_(State(), reportUser_);
  }
}

void GyroBiasEstimator::SetTemperatureBias(sVec3 bias, bool worstCase, float uncertainty) {
  temperatureBias_ = bias;
  worstCaseInput_ = worstCase;
  modelUncertainty_ = uncertainty;
  temperatureBiasValid_ = true;
  // Feeds again at the old time, so that the worst-case flag and the report reflect the new model
  // without waiting for a gyro sample.
  Feed(lastFeedUs_);
}

// Only the learnt part goes: the temperature bias, the ready flag and the update count stay. The
// worst-case flag follows at the next Feed.
void GyroBiasEstimator::BiasFitReset() {
  MOTION_LOG("VorpelGyroBiasEstimator: biasFitReset");
  dynamicBias_ = {};
  biasVariance = {kInitialVariance, kInitialVariance, kInitialVariance};
  converged_ = false;
}

float GyroBiasEstimator::BiasUncertainty() const {
  constexpr float kFloor = 0.00174f;  // rad/s
  constexpr float kSpan = 0.01566f;
  const float spread = std::sqrt(MaxComponent(biasVariance));
  // The span is the upper limit minus the floor, so between them the spread passes through
  // unchanged: 0.00957 rad/s gives t = 0.5 and about 0.55 deg/s. The cold-start variance of 0.004
  // has a spread of 0.063, which is capped at about 1 deg/s.
  const float t = std::min((spread - kFloor) / kSpan, 1.0f);
  if (t < 0) {
    // The floor of 0.00174 rad/s in degrees, so the result is continuous where t reaches 0.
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
    s.variance[i] = biasVariance[i];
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
