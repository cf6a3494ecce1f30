/*
 * Integrates gyro rates into an attitude and keeps recent attitudes in a ring, from which an
 * accelerometer sample is matched to the attitude at its own time. Each gyro sample also feeds a
 * window of rate magnitudes and a coarser history that yields the steadiness. Gyro samples around
 * an accelerometer sample must go in before it, because the match looks through the ring once and
 * doesn't wait.
 */
#include "lumo/motion/torvi_prediction.h"

#include <algorithm>
#include <cmath>

namespace lumo::motion {

// Takes effect at the next gyro sample; until then the getters keep their old values. At least 1,
// because a countdown from 0 would wrap.
void VorpelTorviPredictionState::Reset(uint32_t rateEvery) {
  reset_ = true;
  rateEvery_ = std::max<uint32_t>(rateEvery, 1);
}

float VorpelTorviPredictionState::rateRms() const {
  return rateCount_ == 0 ? 0 : std::sqrt(rateSquares_ / static_cast<float>(rateCount_));
}

void VorpelTorviPredictionState::Gyro(sVec3 rate, uint64_t timeUs, uint32_t intervalUs) {
  if (reset_) {
    const uint32_t every = rateEvery_;
    *this = VorpelTorviPredictionState{};
    rateEvery_ = rateCountdown_ = every;
    reset_ = false;
    lastGyroUs_ = timeUs;
    newestRate_ = rate;
    ring_[0] = {timeUs, rate, attitude_};
    ringNext_ = ringCount_ = 1;
    return;
  }
  // The attitude turns by the rate over the time since the previous sample.
  previous_ = attitude_;
  // A time that doesn't advance turns nothing, since the unsigned difference would wrap. 5000 us
  // at 2 rad/s turns by 0.01 rad.
  if (lastGyroUs_ != 0 && lastGyroUs_ < timeUs) {
    increment_ = rate * (static_cast<float>(timeUs - lastGyroUs_) * 1e-6f);
    attitude_ = Product(FromRotationVector(increment_), attitude_);
  }
  lastGyroUs_ = timeUs;
  newestRate_ = rate;
  ring_[ringNext_] = {timeUs, rate, attitude_};
  ringNext_ = (ringNext_ + 1) % kGyroRing;
  ringCount_ = std::min(ringCount_ + 1, kGyroRing);

  if (--rateCountdown_ == 0) {
    rateCountdown_ = rateEvery_;
    const float magnitude = Norm(rate);
    // A full window's oldest entry sits at rateNext_, so it leaves the sums before being
    // overwritten.
    if (rateCount_ == kRateWindow) {
      rateSum_ -= rates_[rateNext_];
      rateSquares_ -= rates_[rateNext_] * rates_[rateNext_];
    } else {
      ++rateCount_;
    }
    rates_[rateNext_] = magnitude;
    rateSum_ += magnitude;
    rateSquares_ += magnitude * magnitude;
    rateNext_ = (rateNext_ + 1) % kRateWindow;
  }

  ++sinceHistory_;
  // At a 5000 us interval, every sixth sample is kept.
  if (uint64_t{intervalUs} * sinceHistory_ >= kHistoryStepUs) {
    sinceHistory_ = 0;
    history_[historyNext_] = attitude_;
    historyNext_ = (historyNext_ + 1) % kHistory;
    historyCount_ = std::min(historyCount_ + 1, kHistory);
    if (historyCount_ == kHistory) {
      steadiness_ = 1;
      for (const sQuat& kept : history_) {
        // q and -q are the same rotation, hence the absolute value.
        const float dot = std::fabs(kept.x * attitude_.x + kept.y * attitude_.y +
                                    kept.z * attitude_.z + kept.w * attitude_.w);
        steadiness_ = std::min(steadiness_, dot);
      }
    }
  }
}

void VorpelTorviPredictionState::Accelerometer(sVec3 g, uint64_t timeUs) {
  matched_ = false;
  const GyroEntry& newest = ring_[(ringNext_ + kGyroRing - 1) % kGyroRing];
  if (ringCount_ == kGyroRing && newest.timeUs >= timeUs &&
      newest.timeUs - timeUs <= kMatchWindowUs) {
    // The first entry at or after the sample, turned back by its rate to the sample's time.
    for (size_t back = 1; back < kGyroRing; ++back) {
      const GyroEntry& later = ring_[(ringNext_ + kGyroRing - back) % kGyroRing];
      const GyroEntry& earlier = ring_[(ringNext_ + kGyroRing - back - 1) % kGyroRing];
      if (earlier.timeUs <= timeUs && later.timeUs >= timeUs) {
        const float seconds = static_cast<float>(later.timeUs - timeUs) * 1e-6f;
        // later.rate is what turned the attitude from earlier to later, so undoing part of it
        // lands between the two.
        matchedAttitude_ = Product(FromRotationVector(later.rate * -seconds), later.attitude);
        matched_ = true;
        break;
      }
    }
  }
  matchedUs_ = timeUs;
  matchedSample_ = g;
}

}  // namespace lumo::motion
