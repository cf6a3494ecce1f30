// The zero-rate updates of the gyro bias: windows of gyro rates and of low-passed accelerometer
// samples, and whenever a full window shows the device lying still, a scalar Kalman update of each
// still axis's dynamic bias in the estimator core.
//
// A window is still when its rates vary by less than 2.5e-6 (rad/s)^2 (0.09 deg/s RMS) and its
// mean lies near the bias already known. Each window is tested once and then emptied, so one
// window's samples count once. Runs on the motion run loop; nothing blocks or allocates.
#pragma once

#include <cstdint>

#include "lumo/motion/decimator.h"
#include "lumo/motion/gyro_bias_estimator.h"
#include "lumo/motion/statistics_ring.h"

namespace lumo::motion {

class ZeroRateBias {
 public:
  /// 0.64 s of the full-rate gyro at 200 Hz, and as long of the accelerometer brought to 50 Hz.
  static constexpr size_t kGyroWindow = 128;
  static constexpr size_t kAccelWindow = 32;
  /// A gap longer than this restarts the estimator.
  static constexpr uint64_t kMaxGapUs = 1'000'000;

  struct sConfig {
    bool dynamicDisabled = false;  // only readiness, no learning
    bool waitForAccel = false;     // test only when the accelerometer window is full too
  };

  explicit ZeroRateBias(GyroBiasEstimator& estimator);

  void Configure(const sConfig& config);
  /// The proactive mode weighs each update by the windows' own noise.
  void SetProactive(bool on) { proactive_ = on; }
  /// Widens the mean test after long static periods.
  void SetRelaxedMean(bool on) { relaxedMean = on; }
  /// While set, gyro and accelerometer samples change nothing.
  void SetPausing(bool on) { pausing_ = on; }

  /// One accelerometer sample, in g.
  void OnAccelerometer(sVec3 g);
  /// One gyro sample: rates in deg/s, time in us of the always-on timebase. True when a gap
  /// before it restarted the estimator, and readiness is to be waited for afresh.
  bool OnGyro(sVec3 degreesPerSecond, uint64_t timeUs);

  /// The normalised mean of the first 100 accelerometer samples, zero until then.
  sVec3 gravity() const { return gravity_; }
  bool ready() const { return ready_; }

 private:
  static constexpr uint32_t kGravitySamples = 100;

  void TestWindow(uint64_t timeUs);
  bool UpdateAxis(int k, float mean, float variance, float accelVariance, float residual,
                  bool allStill, uint64_t timeUs);

  GyroBiasEstimator& estimator_;
  sConfig config_;
  bool proactive_ = false;
  bool relaxedMean = false;
  bool pausing_ = false;
  bool ready_ = false;

  StatisticsRing<kGyroWindow> gyroWindow;
  StatisticsRing<kAccelWindow> accelWindow;
  Decimator accelFilter_;
  sVec3 gravitySum_;
  sVec3 gravity_;
  uint32_t gravityCount_ = 0;

  uint64_t lastGyroUs_ = 0;
  uint64_t lastStillUs_ = 0;  // of the last window learnt from
  uint64_t lastAxisUpdate[3] = {};
};

}  // namespace lumo::motion
