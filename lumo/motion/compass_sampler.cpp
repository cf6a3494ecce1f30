// Sampling for the compass fit.

#include "lumo/motion/compass_sampler.h"

#include <algorithm>
#include <cmath>

namespace lumo::motion {
namespace {

// Gathers smoothed magnetometer samples that lie well apart and fits a sphere to them once enough
// are held. The accelerometer path supplies the stillness flag, the gravity reference and the
// filtered gravity direction, which the magnetometer path reads when it admits a sample, checks
// for planar motion and fits. Each admitted sample goes into two parallel rings under one index,
// and from the minimum count on each admission brings a new fit. A fit with too large a residual
// empties the rings, so collecting starts over.
constexpr uint64_t kGravityRefLifeUs = 80'000'000;
constexpr float kMinSeparation2 = 16;  // microtesla^2: samples 4 apart or more

}  // namespace

void CompassSampler::Configure(float sensorRange, bool magnitudeSaturation) {
  holdOffUs_ = magnitudeSaturation ? 100'000 : 5'000'000;
  sensorRange_ = sensorRange;
  saturationMode = magnitudeSaturation;
  // Kept squared so that Admit needs no root: a range of 2400 gives 2340 squared.
  maxSquaredMagnitude = (sensorRange - 60) * (sensorRange - 60);
  // Both time constants are those of first-order filters at 20 Hz and 1 Hz, sampled at 100 Hz.
  fieldFilter_.Configure(0.007957747f, 0.01f, 1);
  gravityFilter.Configure(0.15915494f, 0.01f, 20);
}

void CompassSampler::SetHolding(bool holding) {
  rmsLimit_ = holding ? 2 : 4;
  minSamples = holding ? 32 : 16;
}

void CompassSampler::Clear() { count_ = next_ = 0; }

void CompassSampler::OnAccelerometer(sVec3 g, uint64_t timeUs) {
  sVec3 out;
  if (!gravityFilter.Feed(g, out)) {
    return;
  }
  // 0 stands for no reference. One not renewed for 80 s is dropped, as the device may have turned
  // since.
  if (gravityRefTime != 0 && timeUs > gravityRefTime + kGravityRefLifeUs) {
    gravityRef = {};
    gravityRefTime = 0;
  }
  accelWindow.Push(out);
  if (!accelWindow.full()) {
    return;
  }
  const sVec3 mean = accelWindow.Mean();
  const float v = MaxComponent(accelWindow.Variance());
  const float e = std::fabs(Norm(mean) - 1);
  still_ = v < 1e-6f && Norm(out) < 1.1f && e < 0.06f;
  // Looser than the stillness test: a deviation of 0.015 g is allowed here against 0.001 g there,
  // so a reference can be taken while samples are still admitted.
  if (e < 0.06f && v < 2.25e-4f) {
    gravityRef = Normalized(mean);
    gravityRefTime = timeUs;
  }
}

uint8_t CompassSampler::SaturationCode(sVec3 m) {
  if (saturationMode) {
    // Hysteresis around 95 % of the range: at 2400 saturation starts at 2350 and lasts until the
    // magnitude falls below 2210.
    return Norm(m) >= 0.95f * sensorRange_ + (saturated_ ? -70 : 70) ? 2 : 0;
  }
  uint8_t clipped = 0;
  for (int i = 0; i < 3; ++i) {
    clipped += std::fabs(m[i]) >= sensorRange_;
  }
  saturationRing[saturationCount_ % 3] = clipped;
  if (++saturationCount_ < 3) {
    return 0;
  }
  const int total = saturationRing[0] + saturationRing[1] + saturationRing[2];
  // Clipped axes over the last three samples, 0 to 9: one axis in each gives 3 and code 1, two
  // axes in two of them give 4 and code 2.
  return total == 0 ? 0 : (total <= 3 ? 1 : 2);
}

bool CompassSampler::Admit(sVec3 v) const {
  const float m2 = Dot(v, v);
  if (!(m2 > 0) || m2 > maxSquaredMagnitude || still_) {
    return false;
  }
  for (size_t i = 0; i < count_; ++i) {
    const sVec3 d = samples_[i] - v;
    // Written as a negated test so that a NaN distance is refused as well.
    if (!(Dot(d, d) > kMinSeparation2)) {
      return false;
    }
  }
  return true;
}

void CompassSampler::CheckPlanar() {
  planar_ = false;
  if (count_ < minPlanarDirections || Norm(gravityRef) == 0) {
    return;
  }
  float dSum = 0, dSquares = 0, mSum = 0, mSquares = 0;
  for (size_t i = 0; i < count_; ++i) {
    const float d = Dot(gravityRef, directions[i]);
    const float m = Dot(gravityRef, samples_[i]);
    dSum += d;
    dSquares += d * d;
    mSum += m;
    mSquares += m * m;
  }
  const float n = static_cast<float>(count_);
  const float meanDir = dSum / n;
  const float varDir = dSquares / n - meanDir * meanDir;
  const float varMag = mSquares / n - (mSum / n) * (mSum / n);
  // Gravity stays within about 23 degrees of one direction on average, and the field along it
  // varies by about 7 µT at most: the device was turned about the vertical only.
  planar_ = meanDir > 0.92f && varDir < 0.001f && varMag < 50;
}

float CompassSampler::MeanError(const sCompassTransform& t, size_t newest) const {
  const size_t n = newest == 0 ? count_ : std::min(newest, count_);
  if (n == 0) {
    // 0 here means no samples, not a perfect match; sampleCount() tells the two apart.
    return 0;
  }
  float sum = 0;
  for (size_t i = 0; i < n; ++i) {
    sum += std::fabs(Norm(t.Apply(samples_[(next_ + kSamples - 1 - i) % kSamples])) - 1);
  }
  return sum / static_cast<float>(n);
}

float CompassSampler::ProjectionVariance(sVec3 direction) const {
  if (count_ == 0) {
    return 0;
  }
  float sum = 0, squares = 0;
  for (size_t i = 0; i < count_; ++i) {
    const float p = Dot(direction, samples_[i]);
    sum += p;
    squares += p * p;
  }
  const float n = static_cast<float>(count_);
  return squares / n - (sum / n) * (sum / n);
}

uint8_t CompassSampler::OnMagnetometer(sVec3 m, uint64_t timeUs) {
  // Must come before saturated_ is updated, since the magnitude test reads the previous state for
  // its hysteresis.
  const uint8_t code = SaturationCode(m);
  saturated_ = code != 0;
  if (code == 0 && timeUs >= holdOffUntil) {
    sVec3 v;
    // Saturated and held-off samples do not reach the filter, so they cannot smear into later
    // values.
    fieldFilter_.Feed(m, v);
    if (Admit(v)) {
      samples_[next_] = v;
      directions[next_] = Normalized(gravityFilter.state());
      next_ = (next_ + 1) % kSamples;
      count_ = count_ < kSamples ? count_ + 1 : kSamples;
      CheckPlanar();
      if (count_ >= minSamples && count_ >= 4) {
        // The coverage measures walk the samples in the order they came: oldest first.
        if (count_ == kSamples && next_ != 0) {
          // Both rings turn together so that each sample keeps its direction. Afterwards slot 0
          // holds the oldest, the next to be overwritten.
          std::rotate(samples_, samples_ + next_, samples_ + kSamples);
          std::rotate(directions, directions + next_, directions + kSamples);
          next_ = 0;
        }
        fit_ = FitCompass(samples_, count_, gravityRef, rmsLimit_);
        fitted_ = fit_.failure == eCompassFitFailure::kNone;
        fitCount_ += fitted_ ? 1 : 0;
        if (fit_.failure == eCompassFitFailure::kLargeResidual) {
          Clear();
        }
      }
    }
  }
  ++seen_;
  // A running mean over all samples, saturated ones too: 40 then 50 gives 40 + 10 / 2 = 45.
  meanMagnitude_ += (Norm(m) - meanMagnitude_) / static_cast<float>(seen_);
  return code;
}

}  // namespace lumo::motion
