// Zero-rate updates of the gyro bias.

#include "lumo/motion/zero_rate_bias.h"

#include <algorithm>
#include <cmath>

#include "lumo/motion/motion_log.h"
#include "lumo/motion/units.h"

namespace lumo::motion {
namespace {

constexpr float kStillVariance = 2.5e-6f;  // (rad/s)^2
constexpr float kStillMean = 0.03f;        // rad/s, off the temperature bias
constexpr float kNearMean = 0.06f;
constexpr float kRelaxedNearMean = 0.49f;
constexpr float kQuietVariance = 1.25e-6f;
// Measurement noise of one window's mean, (rad/s)^2.
constexpr float kStillNoise = 3.3333333e-5f;
constexpr float kQuietNoise = 1e-4f;
// The proactive mode's noise model: the floor is the variance of a good gyro at rest.
constexpr float kNoiseFloor = 7.6154e-7f;
constexpr uint64_t kFastGainGapUs = 600'000;

}  // namespace

ZeroRateBias::ZeroRateBias(GyroBiasEstimator& estimator) : estimator_(estimator) {
  // 100 Hz in, a 16 ms time constant against the rattle, 50 Hz out.
  accelFilter_.Configure(0.016f, 0.01f, 2);
}

void ZeroRateBias::Configure(const sConfig& config) {
  config_ = config;
  if (config.dynamicDisabled) {
    estimator_.dynamicBias() = {};
    const float v = GyroBiasEstimator::kInitialVariance;
    estimator_.variance() = {v, v, v};
  }
}

void ZeroRateBias::OnAccelerometer(sVec3 g) {
  if (gravityCount_ < kGravitySamples) {
    gravitySum_ += g;
    if (++gravityCount_ == kGravitySamples) {
      gravity_ = Normalized(gravitySum_);
    }
  }
  sVec3 filtered;
  if (accelFilter_.Feed(g, filtered) && !pausing_) {
    accelWindow.Push(filtered);
  }
}

bool ZeroRateBias::OnGyro(sVec3 degreesPerSecond, uint64_t timeUs) {
  const sVec3 rate = degreesPerSecond * kRadiansPerDegree;
  const bool gap = lastGyroUs_ != 0 && timeUs > lastGyroUs_ + kMaxGapUs;
  if (gap) {
    // The gyro went unwatched: the bias may have moved since the last still window.
    estimator_.Reset(timeUs - lastStillUs_);
    ready_ = false;
  }
  lastGyroUs_ = timeUs;
  if (pausing_) {
    return gap;
  }
  gyroWindow.Push(rate);
  if (!gyroWindow.full() || (config_.waitForAccel && !accelWindow.full())) {
    return gap;
  }
  ready_ = true;
  estimator_.SetReady(true);
  if (!config_.dynamicDisabled) {
    TestWindow(timeUs);
  }
  gyroWindow.Clear();
  accelWindow.Clear();
  return gap;
}

void ZeroRateBias::TestWindow(uint64_t timeUs) {
  const sVec3 mean = gyroWindow.Mean();
  const sVec3 variance = gyroWindow.Variance();
  const sVec3 accelVariance = accelWindow.Variance();
  const sVec3 offModel = mean - estimator_.temperatureBias();
  const sVec3 residual = offModel - estimator_.dynamicBias();
  const bool allStill =
      MaxComponent(variance) < kStillVariance && MaxAbsComponent(offModel) < kStillMean;

  bool updated = false;
  for (int k = 0; k < 3; ++k) {
    updated |=
        UpdateAxis(k, offModel[k], variance[k], accelVariance[k], residual[k], allStill, timeUs);
  }
  if (updated) {
    lastStillUs_ = timeUs;
    estimator_.CountUpdate();
    estimator_.Feed(timeUs);
  }
}

bool ZeroRateBias::UpdateAxis(int k, float offModel, float variance, float accelVariance,
                              float residual, bool allStill, uint64_t timeUs) {
  const bool nearMean = std::fabs(offModel) < (relaxedMean ? kRelaxedNearMean : kNearMean);
  const bool quiet = variance < kStillVariance;
  MOTION_LOG_AT(2,
                "SENSOR,GyroBiasEstimator,zupt,axis,%d,mean,%.10f,variance,%.10f,tbias,%.10f,"
                "dbias,%.10f,meancheck,%d,varcheck,%d,allowRelaxedMean,%d,allStill,%d,"
                "accelVariance,%.10f",
                k, offModel + estimator_.temperatureBias()[k], variance,
                estimator_.temperatureBias()[k], estimator_.dynamicBias()[k], nearMean ? 1 : 0,
                quiet ? 1 : 0, relaxedMean ? 1 : 0, allStill ? 1 : 0, accelVariance);
  float& p = estimator_.variance()[k];
  float gain;
  if (proactive_) {
    if (!nearMean || !quiet) {
      return false;
    }
    // The measurement noise follows the worse of the gyro's and the accelerometer's spread.
    const float r = std::max({kNoiseFloor, 8.929078f * (variance - 4.8739e-7f) + kNoiseFloor,
                              15.50805f * (accelVariance - 5.625e-7f) + kNoiseFloor});
    const float q = 0.02f * (r * 0.5f / kNoiseFloor * 30);
    gain = timeUs - lastAxisUpdate[k] >= kFastGainGapUs ? 0.6f / (q + 0.6f) : 0.02f / (0.02f + q);
    p = r * gain * gain + p * (1 - gain) * (1 - gain);
  } else {
    if (!allStill && !(nearMean && variance < kQuietVariance)) {
      return false;
    }
    const float r = allStill ? kStillNoise : kQuietNoise;
    gain = p / (p + r);
    // Kept in this form, which shrinks faster than the textbook P (1 - g): one still window
    // settles the bias.
    p = p * (1 - gain) * (1 - gain);
  }
  estimator_.dynamicBias()[k] += gain * residual;
  lastAxisUpdate[k] = timeUs;
  MOTION_LOG_AT(2, "SENSOR,GyroBiasEstimator,axis,%d,variance,%.10f,gain,%.10f,residual,%.10f", k,
                p, gain, residual);
  return true;
}

}  // namespace lumo::motion
