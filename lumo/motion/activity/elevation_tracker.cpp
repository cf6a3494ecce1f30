// The pressure path of the elevation tracker: rate measurement, the weighted mean, the averager
// that bridges until the rate is known, and the altitude and vertical rate of each output.

#include "lumo/motion/activity/elevation_tracker.h"

#include <algorithm>
#include <cmath>

#include "base/arithmetic.h"
#include "lumo/motion/activity/messages.h"

namespace lumo::motion::activity {
namespace {

constexpr size_t kWindowLength = 164;
constexpr float kTimeConstant = 1.5915495f;  // s
constexpr uint64_t kAveragerDelay = 1'591'549;
constexpr uint64_t kOutputGap = 499'999;

/// The filter's tap shape over the distance from its centre, in seconds.
float TapShape(float x) {
  return ((((-0.030597264f * x + 0.15710099f) * x + 0.018385483f) * x - 0.86785585f) * x +
          0.040528163f) *
             x +
         1.9905169f;
}

// Derives the weight from the elapsed time, so that uneven sampling keeps the same time constant:
// 0.04 s gives about 0.025.
float Coefficient(float seconds) { return 1 - std::exp(-seconds / kTimeConstant); }

}  // namespace

float ElevationTracker::AltitudeOf(float pressure) {
  return 44330.77f * (1 - std::pow(pressure / 101325.0f, 0.190263f));
}

void ElevationTracker::Start() { SetActive(port_->SummaryListened()); }

// Keeps the last filtered pressure, from which the averager continues across the gap.
void ElevationTracker::ResetFilter() {
  rateState = 0;
  window_.Clear();
  raw_.Clear();
  counter_ = 0;
}

void ElevationTracker::Pressure(float p, float temperature, uint64_t t) {
  temperature_ = base::SaturatingCast<int16_t>(temperature * 10);
  const float d = havePreviousSample_
                      ? static_cast<float>(static_cast<int64_t>(t - previousSampleTime_)) / 1e6f
                      : 0.04f;
  sampleInterval_ = d;
  if (d >= 0.08f) {
    // A gap: the rate must be measured again.
    if (rateState != 0) {
      ResetFilter();
    }
    Averager(p, t, d);
  } else {
    if (window_.count() == 0) {
      measurementStart_ = t;
      rateState = 1;
    }
    raw_.Push(p);
    float value = p;
    if (rateState == 2 && rateHz_ <= 22.5f && raw_.full()) {
      const float a = raw_.At(0), b = raw_.At(1), c = raw_.At(2);
      // The median of three removes a single spike: 5, 90, 6 gives max(5, min(90, 6)) = 6.
      value = std::max(std::min(a, b), std::min(std::max(a, b), c));
    }
    window_.Push(value);
    const int32_t before = counter_++;
    // The first output comes with sample 164. Filter then takes outputStep_ off the counter, so
    // with a step of 8 the next output comes 8 samples later.
    if (window_.full() && before >= static_cast<int32_t>(kWindowLength) - 1) {
      Filter(t);
    }
    if (rateState != 2) {
      Averager(p, t, d);
    } else if (averagerState_ != 0) {
      // The averager is made idle so that after the next gap it is seeded again from the latest
      // filtered pressure.
      averagerState_ = 0;
      averagerEmpty_ = true;
    }
  }
  largestSpread_ = std::max(largestSpread_, spread_);
  previousSampleTime_ = t;
  havePreviousSample_ = true;
  MaybePublish();
}

void ElevationTracker::Filter(uint64_t t) {
  if (rateState != 2) {
    rateState = 2;
    // The 164 samples span 163 intervals, and the time is in microseconds: 6.52 s gives 25 Hz. The
    // rate is measured once and holds until the filter state is reset.
    rateHz_ = 1.63e8f / static_cast<float>(t - measurementStart_);
    if (rateHz_ > 28.5f) {
      rateClass_ = 32, length_ = 164;
    } else if (rateHz_ > 22.5f) {
      rateClass_ = 25, length_ = 128;
    } else {
      rateClass_ = 20, length_ = 104;
    }
    delay_ = static_cast<int>(kWindowLength) - length_;
    outputStep_ = static_cast<int>(0.33333334f * static_cast<float>(rateClass_));
    // The symmetric mean describes the middle of its samples, so the output is dated back by half
    // their span: 128 samples at 25 Hz give 2.56 s.
    timeShift_ = static_cast<uint64_t>(1e6f / rateHz_ * static_cast<float>(length_) * 0.5f);
  }
  // A weighted mean over the newest `length_` samples, symmetric about their middle; the taps
  // fall with the distance from the middle in seconds.
  const float scale = 1.0f / static_cast<float>(rateClass_);
  double sum = 0;
  double weights = 0;
  for (int k = 0; k < length_ / 2; ++k) {
    const float w = TapShape(scale * static_cast<float>(length_ / 2 - 1 - k));
    sum += w * (window_.At(static_cast<size_t>(delay_ + k)) +
                window_.At(static_cast<size_t>(delay_ + length_ - 1 - k)));
    weights += w;
  }
  // Each weight served two samples, hence the factor 2; a constant pressure passes unchanged.
  filteredPressure_ = static_cast<float>(sum / (2 * weights));
  float lowest = window_.At(142);
  float highest = lowest;
  for (size_t i = 143; i < kWindowLength; ++i) {
    lowest = std::min(lowest, window_.At(i));
    highest = std::max(highest, window_.At(i));
  }
  spread_ = highest - lowest;
  filteredTime_ = t > timeShift_ ? t - timeShift_ : 0;  // no output time before the clock's start
  lastOutputTime_ = t;
  counter_ -= outputStep_;
}

void ElevationTracker::Averager(float p, uint64_t t, float d) {
  float e = static_cast<float>(static_cast<int64_t>(t - lastOutputTime_)) / 1e6f;
  if (averagerState_ != 0) {
    averagerCoefficient_ = Coefficient(d);
  } else {
    if (filteredPressure_ > -1) {
      averagerValue_ = filteredPressure_;
      averagerEmpty_ = false;
      // The weight covers the whole time since the last output, so the longer the gap, the less
      // the old pressure counts.
      averagerCoefficient_ = Coefficient(e);
    } else {
      averagerEmpty_ = true;
      averagerCoefficient_ = Coefficient(d);
      lastOutputTime_ = t;
      // The output clock starts at this sample, so the first one can't trigger an output.
      e = 0;
    }
    averagerState_ = 1;
  }
  if (averagerEmpty_) {
    averagerValue_ = p;
    averagerEmpty_ = false;
  } else {
    averagerValue_ += averagerCoefficient_ * (p - averagerValue_);
  }
  if (e > 0.33333334f) {
    averagerState_ = 2;
    filteredPressure_ = averagerValue_;
    spread_ = -1;
    filteredTime_ = t > kAveragerDelay ? t - kAveragerDelay : 0;
    lastOutputTime_ = t;
  }
}

void ElevationTracker::MaybePublish() {
  if (!(rateState == 2 || averagerState_ == 2) || filteredTime_ <= lastPublishedTime_ ||
      filteredPressure_ <= -1) {
    return;
  }
  // The first output, like one after a gap, only empties the rings: the track starts with the
  // next.
  if (filteredTime_ - lastPublishedTime_ > kOutputGap) {
    altitudes_.Clear();
    rates_.Clear();
  } else {
    const float h = AltitudeOf(filteredPressure_);
    if (altitudes_.count() == 0) {
      // Filling the ring with the current altitude makes the slopes usable at once and starts the
      // rate near zero.
      for (int i = 0; i < 6; ++i) {
        altitudes_.Push({h, 0});
      }
      for (int i = 0; i < 15; ++i) {
        rates_.Push({0, 0});
      }
    }
    altitudes_.Push({h, 0});
    float slopes[15];
    int n = 0;
    for (size_t i = 0; i < 6; ++i) {
      for (size_t j = i + 1; j < 6; ++j) {
        slopes[n++] = (altitudes_.At(j).value - altitudes_.At(i).value) / static_cast<float>(j - i);
      }
    }
    // Six altitudes give 15 pairs, and index 7 is the median slope. A single bad altitude touches
    // only 5 of them.
    std::nth_element(slopes, slopes + 7, slopes + 15);
    // Outputs are about a third of a second apart, so 3 turns the slope per output into metres per
    // second: 0.1 m per output is 0.3 m/s.
    rates_.Push({3 * std::fabs(slopes[7]), 0});
  }
  lastPublishedPressure_ = filteredPressure_;
  lastPublishedTime_ = filteredTime_;
  pressureSum_ += filteredPressure_;
  ++pressureCount_;
  port_->PublishFiltered(filteredTime_, filteredPressure_);
  if (port_->HostAwake()) {
    uint8_t record[41] = {52};
    const float temperature = static_cast<float>(temperature_) * 0.1f;
    const float zero = 0;
    const float largest = 3.4028235e38f;
    const uint64_t none = 0;
    const uint64_t now = port_->Now();
    // The fields are packed without padding and lie at unaligned offsets, so they are copied
    // bytewise.
    __builtin_memcpy(record + 1, &filteredPressure_, 4);
    __builtin_memcpy(record + 5, &filteredTime_, 8);
    __builtin_memcpy(record + 13, &temperature, 4);
    __builtin_memcpy(record + 17, &zero, 4);
    __builtin_memcpy(record + 21, &largest, 4);
    __builtin_memcpy(record + 25, &none, 8);
    __builtin_memcpy(record + 33, &now, 8);
    port_->SendRecord(record, sizeof record);
  }
}

void ElevationTracker::Activity(uint32_t typeCode, uint64_t time) {
  const bool still = (typeCode & 0x1) != 0 && !vehicle_ && !alwaysOn_;
  bool active = true;
  if (!still) {
    inactiveSince = ~uint64_t{0};
  } else {
    // The minimum keeps the time of the first still report; the largest integer stands for not
    // still. After 60 s the sensor is switched off.
    inactiveSince = std::min(inactiveSince, time);
    if (time - inactiveSince >= 60'000'000) {
      Say(eMessage::kInactivity);
      temperature_ = 0x7fff;
      active = false;
    }
  }
  SetActive(active);
  // Updated after the test above, so a still report straight after a vehicle one doesn't yet start
  // the inactivity time.
  vehicle_ = (typeCode & kVehicleBits) != 0;
  vehicleCountdown_ = 123;
  if (!port_->HostAwake()) {
    port_->DisableGate();
  }
}

// Switching on needs a summary listener, switching off doesn't. Either change drops the samples
// and filter state, so that pressures from before a pause don't mix with later ones.
void ElevationTracker::SetActive(bool on) {
  if (on == active_) {
    return;
  }
  const bool listened = port_->SummaryListened();
  if (on && !listened) {
    return;
  }
  active_ = on;
  rateState = 0;
  averagerState_ = 0;
  averagerEmpty_ = true;
  window_.Clear();
  raw_.Clear();
  counter_ = 0;
  // With -1 here the averager starts from the next sample instead of an old pressure.
  filteredPressure_ = -1;
  sampleInterval_ = 0.04f;
  filteredTime_ = 0;
  havePreviousSample_ = false;
  flags_ |= listened ? 4 : 8;
  largestSpread_ = -1;
  port_->SetListening(on);
}

}  // namespace lumo::motion::activity
