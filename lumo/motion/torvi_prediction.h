// What optical stabilisation keeps of the gyro between its reports: the attitude integrated from
// every rate with its time, so that an accelerometer sample or a request stamped between two gyro
// samples finds the attitude at its own time; and how steady the rotation has been over the last
// third of a second, from an attitude kept every 30 ms.
//
// The attitude starts at the identity at each reset: only its changes matter here. Runs on the
// motion loop; nothing blocks.
#pragma once

#include <cstdint>

#include "lumo/motion/quaternion.h"

namespace lumo::motion {

class VorpelTorviPredictionState {
 public:
  static constexpr size_t kGyroRing = 16;
  static constexpr size_t kHistory = 10;
  static constexpr uint64_t kHistoryStepUs = 30000;
  static constexpr uint64_t kMatchWindowUs = 10000;

  /// Forgets everything at the next gyro sample. `rateEvery` is how many gyro samples make one
  /// entry of the rate-magnitude window.
  void Reset(uint32_t rateEvery = 1);
  /// One gyro sample, rad/s, and the sensor's interval.
  void Gyro(sVec3 rate, uint64_t timeUs, uint32_t intervalUs);
  /// One accelerometer sample: matched to the attitude at its time when the gyro ring spans it.
  void Accelerometer(sVec3 g, uint64_t timeUs);

  /// The minimum over the kept attitudes of their dot product with the newest: 1 while still.
  float steadiness() const { return steadiness_; }
  /// RMS of the rate magnitudes in the window, rad/s.
  float rateRms() const;
  bool matched() const { return matched_; }
  sQuat matchedAttitude() const { return matchedAttitude_; }
  sQuat attitude() const { return attitude_; }
  uint64_t lastGyroUs() const { return lastGyroUs_; }

 private:
  struct GyroEntry {
    uint64_t timeUs;
    sVec3 rate;
    sQuat attitude;  // after this sample
  };
  static constexpr size_t kRateWindow = 10;

  bool reset_ = true;
  uint32_t rateEvery_ = 1;
  uint32_t rateCountdown_ = 1;
  GyroEntry ring_[kGyroRing] = {};
  size_t ringNext_ = 0;
  size_t ringCount_ = 0;
  sQuat attitude_;
  sQuat previous_;
  sVec3 increment_;  // since the last sample
  sVec3 newestRate_;
  uint64_t lastGyroUs_ = 0;
  float rates_[kRateWindow] = {};
  size_t rateNext_ = 0;
  size_t rateCount_ = 0;
  float rateSum_ = 0;
  float rateSquares_ = 0;
  sQuat history_[kHistory];
  size_t historyNext_ = 0;
  size_t historyCount_ = 0;
  uint32_t sinceHistory_ = 0;
  float steadiness_ = 1;
  bool matched_ = false;
  uint64_t matchedUs_ = 0;
  sVec3 matchedSample_;
  sQuat matchedAttitude_;
};

}  // namespace lumo::motion
