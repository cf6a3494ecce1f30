/*
 * Turns one accelerometer window into two band energies and a pitch feature, then into a vote on
 * whether the device is worn. Process takes the features and the clipping flag from the newest
 * window; Decide, meant to run once after it, scores them with the host's parameters, stores the
 * vote in a ring and judges the ring as a whole. Until parameters are valid and the ring has
 * filled, the answer is kUndecided, except that valid parameters let a clipped window report on
 * body at once.
 */
#include "lumo/motion/activity/on_body.h"

#include <cmath>

#include "lumo/motion/activity/classifier.h"

namespace lumo::motion::activity {
namespace {

// The host's model families whose second feature alone is enough to say on body.
bool SecondFeatureDecides(uint8_t kind) {
  return (kind >= 8 && kind <= 14) || kind == 16 || kind == 17 || (kind >= 21 && kind <= 25) ||
         kind == 32 || (kind >= 34 && kind <= 40) || kind == 45;
}

float BandSum(const Spectrum& spectrum, const Spectrum* subtracted, const int (&band)[2]) {
  float total = 0;
  for (int k = band[0]; k <= band[1]; ++k) {
    total += spectrum[k] - (subtracted != nullptr ? (*subtracted)[k] : 0.0f);
  }
  return total / 8;
}

}  // namespace

void VorpelOnBodyDetector::Clear() {
  parametersValid_ = false;
  saturated_ = false;
  f1_ = f2_ = pitchRatio_ = probability_ = 0;
  for (uint8_t& vote : ring_) {
    vote = 0;
  }
  ringLength_ = kMaxRing;
  ringPosition_ = 0;
  windowsSeen_ = 0;
  magnitude_.Clear();
}

void VorpelOnBodyDetector::SetParameters(const sOnBodyParameters& parameters) {
  if (parameters.kind == 0) {
    parametersValid_ = false;
    return;
  }
  parameters_ = parameters;
  ringPosition_ = 0;
  // Lengths of 0 or from 30 up fall back to 30, which keeps the ring index inside ring_.
  ringLength_ = parameters.ringLength >= 1 && parameters.ringLength < kMaxRing
                    ? parameters.ringLength
                    : kMaxRing;
  parametersValid_ = true;
}

void VorpelOnBodyDetector::Process(const sChannel& channel, const Spectrum& /*x*/,
                                   const Spectrum& /*y*/, const Spectrum& z, const Spectrum& sum) {
  const size_t n = channel.count();
  uint32_t loud = 0;
  double pitchSum = 0;
  double pitchSquares = 0;
  for (size_t i = 0; i < n; ++i) {
    const float ax = channel.axis[0].At(i);
    const float ay = channel.axis[1].At(i);
    const float az = channel.axis[2].At(i);
    if (std::sqrt(ax * ax + ay * ay + az * az) > kSaturationMagnitude) {
      ++loud;
    }
    const double pitch = std::atan2(ax, std::sqrt(ay * ay + az * az));
    pitchSum += pitch;
    pitchSquares += pitch * pitch;
  }
  ++processed_;
  saturated_ = loud > kSaturationCount;
  const bool subtract = parametersValid_ && parameters_.kind == kSubtractingMode;
  f1_ = BandSum(sum, subtract ? &z : nullptr, kFirstBand);
  f2_ = BandSum(sum, nullptr, kSecondBand);
  pitchRatio_ = 0;
  if (n > 0) {
    const double mean = pitchSum / n;
    // Rounding can push this difference slightly below 0 when the pitch barely changes, hence the
    // clamp before the root below.
    const double variance = pitchSquares / n - mean * mean;
    const double root = std::sqrt(std::fabs(mean));
    // A level device has a mean pitch of 0: no ratio to speak of rather than a division by 0.
    if (root > 1e-6) {
      pitchRatio_ = static_cast<float>(std::sqrt(variance > 0 ? variance : 0) / root);
    }
  }
}

float VorpelOnBodyDetector::Probability(float b, float e) const {
  const sOnBodyParameters& p = parameters_;
  if (b > p.high * 100) {
    return 1;
  }
  // Tested before the second feature, so a weak first band gives 0 however strong the second is.
  if (b < p.low * 100) {
    return 0;
  }
  if (SecondFeatureDecides(p.kind) && e > p.secondary * 100) {
    return 1;
  }
  const float z =
      p.k[0] + p.k[1] * b + p.k[2] * e + p.k[3] * e * b + p.k[4] * b * b + p.k[5] * e * e;
  // The host's exp(z) / (exp(z) + 1), in the form that does not overflow to inf / inf.
  return Logistic(z);
}

VorpelOnBodyDetector::sDecision VorpelOnBodyDetector::Decide() {
  if (!parametersValid_) {
    return {{kUndecided, 0}, false};
  }
  // Returns before the vote, so a clipped window neither enters the ring nor counts towards
  // filling it.
  if (saturated_) {
    return {{kOnBody, 1}, true};
  }
  const sOnBodyParameters& p = parameters_;
  probability_ = Probability(f1_ * 100, f2_ * 100);
  if (p.magnitudeCheck != 0) {
    magnitude_.Push(pitchRatio_);
  }
  const uint8_t vote = probability_ > p.probabilityThreshold ? 1 : 0;
  ring_[ringPosition_] = vote;
  ringPosition_ = (ringPosition_ + 1) % ringLength_;
  // Stops at the maximum; wrapping to 0 would make a full ring look unfilled and the state
  // undecided again.
  if (windowsSeen_ < UINT32_MAX) {
    ++windowsSeen_;
  }

  uint32_t state = kUndecided;
  float used = probability_;
  if (windowsSeen_ >= ringLength_) {
    size_t ones = 0;
    for (size_t i = 0; i < ringLength_; ++i) {
      ones += ring_[i];
    }
    // Latched, a single on-body vote in the ring holds the state and only a ring of zeros ends it.
    // Otherwise about half decides: 3 votes of 5, or 2 of 4, mean on body.
    if (p.latched != 0) {
      state = ones == 0 ? kOffBody : kOnBody;
      if (state == kOffBody) {
        // The confidence in off body: a probability of 0.1 meets the output threshold as 0.9.
        used = 1 - probability_;
      }
    } else {
      state = ones < (ringLength_ + 1) / 2 ? kOffBody : kOnBody;
    }
  }
  uint32_t flag = used > p.outputThreshold ? 1 : 0;
  if (p.latched != 0 && state == kOnBody && vote == 0) {
    flag = 0;
  }
  if (p.magnitudeCheck != 0 && state == kOnBody && magnitude_.Mean() > p.magnitudeThreshold) {
    flag = 1;
    state = kOffBody;
  }
  return {{state, flag}, false};
}

}  // namespace lumo::motion::activity
