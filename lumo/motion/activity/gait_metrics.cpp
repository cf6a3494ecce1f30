// Gait metrics: step marks from the vertical acceleration, strides, speed and the stride tests.

#include "lumo/motion/activity/gait_metrics.h"

#include <algorithm>
#include <cmath>

#include "lumo/motion/quaternion.h"

namespace lumo::motion::activity {
namespace {

constexpr float kGravity = 9.80665f;        // m/s^2
constexpr float kTwoG = 19.6133f;           // m/s^2: the rise that a speed can pay for is v^2 / 2g
constexpr float kLegPerHeight = 0.55f;      // leg length over body height
constexpr float kWindowStep = 0.19634955f;  // pi/16: the 33-tap Hamming window
constexpr float kWindowScale = 0.057603687f;  // the inverse of the window's sum
constexpr uint64_t kFeedIntervalUs = 9000;    // the analysis runs at about 100 Hz
constexpr float kSampleSeconds = 0.01f;
constexpr size_t kCentre = 16;  // the filtered value belongs to the window's middle sample

// The band about zero that the vertical acceleration must cross to count (g).
constexpr float kBand = 0.0075f;
constexpr uint64_t kShortestLobeUs = 100'000;  // a shorter rise is noise
constexpr uint64_t kShallowLobeUs = 200'000;   // ... and a shorter one this weak too
constexpr float kShallowPeak = 0.025f;
constexpr uint64_t kLongestLobeUs = 2'000'000;
constexpr float kShortestStep = 0.25f;  // s
constexpr float kLongestStep = 2.0f;    // s: a longer pause ends the walk
constexpr float kPeakRatio = 0.25f;     // a cycle this much weaker than the last closes no stride

constexpr float kTurnSpans[2] = {2.25f, 1.25f};  // step periods of the turn and the sway
constexpr float kTurning = 0.2f;                 // rad of yaw over the turn span that is a turn

constexpr float kSideModel[4] = {0.00663f, -0.0429f, -0.00816f, 0.0144f};
constexpr float kStrideModelBmi[11] = {28.2739f,  0.290762f,  -15.8809f, -3.72922f,
                                       0.805691f, -0.849147f, 12.2358f,  -0.54374f,
                                       0.651291f, -0.207603f, 1.16759f};
constexpr float kStrideModel[11] = {34.8946f,  0.0f,       -17.0112f, -3.63879f,
                                    0.579164f, 2.00026f,   16.4001f,  -0.784347f,
                                    1.30154f,  0.0156668f, 1.22984f};
constexpr float kSpeedBins[4] = {0.70f, 1.00f, 1.30f, 1.60f};  // upper edges, m/s
constexpr float kSpeedBinModel[4][11] = {
    {2.22868f, -0.0563508f, -0.71878f, 0.66334f, 3.75486f, 18.3762f, 0.398238f, -1.24502f, 2.53576f,
     1.51481f, 0.551681f},
    {-0.555488f, -0.0244942f, -0.173672f, 0.222032f, 6.95173f, -11.9061f, 5.68327f, -1.58373f,
     -1.62436f, 1.0425f, -0.0357181f},
    {-1.83003f, -0.000932051f, 0.0390435f, 0.057648f, 8.48325f, -15.2689f, 1.74495f, -1.50251f,
     -1.65143f, 0.370059f, -0.077472f},
    {-2.64332f, -0.0113158f, 0.0502172f, 0.0542282f, 4.85605f, 2.20678f, 0.574476f, -0.970309f,
     0.58637f, -0.347886f, 0.193002f},
};
constexpr float kFastestBinProbability = 1e-4f;

// The stride tests.
constexpr float kAlternationHigh = 0.5001f;
constexpr float kAlternationLow = 0.4999f;
constexpr float kFastestCadence = 2.5f;  // steps/s
constexpr float kSpeedGain = 0.742f;     // the pendulum's speed to the walking speed
constexpr float kSpeedOffset = 0.11f;
constexpr float kFroudeLimit = 0.58f;  // g x leg-ish: the walk-run transition
constexpr float kRoughnessSlope = 0.04f;
constexpr float kRoughnessFloor = 0.025f;  // (m/s^2)^2
constexpr float kSwayChange = 0.1f;        // rad
constexpr float kPeriodTolerance = 0.19f;

// exp(z) / (exp(z) + 1) without overflow for large |z|.
float Logistic(float z) {
  if (z >= 0) {
    return 1.0f / (1.0f + std::exp(-z));
  }
  const float e = std::exp(z);
  return e / (1.0f + e);
}

float Linear(const float (&c)[11], const float (&f)[11]) {
  float sum = 0;
  for (size_t i = 0; i < 11; ++i) {
    sum += c[i] * f[i];
  }
  return sum;
}

float RelativeChange(float now, float before) {
  const float sum = now + before;
  return sum == 0 ? 0.0f : 2 * (now - before) / sum * 100;
}

float Ratio(float a, float b) { return b == 0 ? 0.0f : a / b; }

}  // namespace

void VorpelGaitMetrics::SetBody(float heightM, bool heightValid, float weightKg, bool weightValid) {
  heightValid_ = heightValid && heightM > 0;
  weightValid_ = weightValid && weightKg > 0;
  if (heightValid_) {
    height_ = heightM;
  }
  weight_ = weightValid_ ? weightKg : 0;
}

void VorpelGaitMetrics::Reset() {
  const Forwarder forwarder = forwarder_;
  void* user = forwarderUser_;
  const float height = height_, weight = weight_;
  const bool heightValid = heightValid_, weightValid = weightValid_;
  *this = VorpelGaitMetrics{};
  forwarder_ = forwarder;
  forwarderUser_ = user;
  height_ = height;
  weight_ = weight;
  heightValid_ = heightValid;
  weightValid_ = weightValid;
}

float VorpelGaitMetrics::Bmi() const {
  if (!heightValid_ || !weightValid_) {
    return 0;
  }
  return std::clamp(weight_ / (height_ * height_), 15.0f, 45.0f);
}

float VorpelGaitMetrics::SpeedLimit() const {
  return kSpeedGain * std::sqrt(kFroudeLimit * kGravity * height_);
}

int VorpelGaitMetrics::SpeedBin(float speed) {
  for (int bin = 0; bin < 4; ++bin) {
    if (speed < kSpeedBins[bin] || (bin == 3 && speed <= kSpeedBins[bin])) {
      return bin;
    }
  }
  return -1;
}

float VorpelGaitMetrics::SideProbability(float d1, float d2, float peak, float d1Before,
                                         float d2Before, float peakBefore) {
  const float z = kSideModel[0] + kSideModel[1] * RelativeChange(d1, d1Before) +
                  kSideModel[2] * RelativeChange(d2, d2Before) +
                  kSideModel[3] * RelativeChange(peak, peakBefore);
  return Logistic(z);
}

// The inverted pendulum: the centre of mass vaults over the stance leg of length l, so a rise h
// spans a chord of 2 sqrt(2 l h - h^2) in one step. The walker's speed must also carry the body
// over that rise (v^2 >= 2 g h); a measured rise that the chord speed cannot pay for is more
// than the legs made (the hand bobbing), so the rise is cut to what the speed pays for and the
// chord taken again, until the two agree.
float VorpelGaitMetrics::PendulumSpeed(float excursionM, float stepSeconds) const {
  const float leg = kLegPerHeight * height_;
  if (excursionM <= 0 || stepSeconds <= 0 || leg <= 0) {
    return 0;
  }
  auto chordSpeed = [&](float h) {
    return 2 * std::sqrt(std::max(2 * leg * h - h * h, 0.0f)) / stepSeconds;
  };
  const float measured = std::min(excursionM, leg);
  float speed = chordSpeed(measured);
  for (int iteration = 0; iteration < 5 && speed > 0; ++iteration) {
    const float next = chordSpeed(std::min(measured, speed * speed / kTwoG));
    const bool settled = std::fabs(next - speed) <= 0.005f * speed;
    speed = next;
    if (settled) {
      break;
    }
  }
  return speed;
}

void VorpelGaitMetrics::Feed(const sDeviceMotionSample& sample) {
  const uint64_t t = sample.timestamp;
  if (lastFed_ != 0 && t > lastFed_ && t - lastFed_ < kFeedIntervalUs) {
    return;
  }
  lastFed_ = t;
  const sQuat q{sample.attitude[0], sample.attitude[1], sample.attitude[2], sample.attitude[3]};
  const sVec3 down = PredictedGravity(Normalize(q));
  const sVec3 user{sample.userAcceleration[0], sample.userAcceleration[1],
                   sample.userAcceleration[2]};
  const sVec3 rate{sample.rotationRate[0], sample.rotationRate[1], sample.rotationRate[2]};
  // The report's user acceleration is the negative of the motion, so along "down" it is the
  // upward acceleration.
  const float vertical = Dot(down, user);
  const float horizontal = Norm(user - down * vertical);
  rates_[rateNext_] = -Dot(down, rate);  // about the world's up axis
  rateNext_ = (rateNext_ + 1) % kRateRing;
  rateCount_ = std::min(rateCount_ + 1, kRateRing);
  horizontalRing_.Push(horizontal);
  verticalRing_.Push(vertical);
  times_[timeNext_] = t;
  timeNext_ = (timeNext_ + 1) % kTaps;
  if (verticalRing_.full()) {
    Filter(t);
  }
}

float VorpelGaitMetrics::StepRate() const {
  if (periodCount_ < 3 || periods_[0] <= 0 || periods_[1] <= 0 || periods_[2] <= 0) {
    return 0;
  }
  const float median = std::max(std::min(periods_[0], periods_[1]),
                                std::min(std::max(periods_[0], periods_[1]), periods_[2]));
  return 1.0f / median;
}

// The yaw (rad) over `span` samples that end at the filtered value's centre sample.
float VorpelGaitMetrics::Yaw(size_t span) const {
  if (span == 0 || rateCount_ < kCentre + span) {
    return 0;
  }
  float sum = 0;
  for (size_t back = kCentre; back < kCentre + span; ++back) {
    sum += rates_[(rateNext_ + kRateRing - 1 - back) % kRateRing];
  }
  return sum * kSampleSeconds;
}

void VorpelGaitMetrics::Filter(uint64_t) {
  float h = 0, v = 0;
  for (size_t k = 0; k < kTaps; ++k) {
    const float w = 0.54f - 0.46f * std::cos(static_cast<float>(k) * kWindowStep);
    h += w * horizontalRing_.At(k);
    v += w * verticalRing_.At(k);
  }
  sCandidate candidate{};
  candidate.time = times_[(timeNext_ + kCentre) % kTaps];  // the oldest is at timeNext_
  candidate.horizontal = h * kWindowScale;
  candidate.vertical = v * kWindowScale;
  candidate.rate = rates_[(rateNext_ + kRateRing - 1 - kCentre) % kRateRing];
  const float rate = StepRate();
  if (rate > 0) {
    const float period = 1.0f / rate;
    candidate.turn = Yaw(std::min<size_t>(
        static_cast<size_t>(period * kTurnSpans[0] / kSampleSeconds + 0.5f), kRateRing - kCentre));
    candidate.sway = Yaw(std::min<size_t>(
        static_cast<size_t>(period * kTurnSpans[1] / kSampleSeconds + 0.5f), kRateRing - kCentre));
  }
  previous_ = newest_;
  newest_ = candidate;
  if (++candidates_ >= 2) {
    Track(newest_, previous_);
  }
}

void VorpelGaitMetrics::Track(const sCandidate& f, const sCandidate& g) {
  if (cycleCount_ < kCycleSamples) {
    cycle_[cycleCount_++] = f.vertical;
  }
  if (f.vertical > cycleMax_) {
    cycleMax_ = f.vertical;
    peakTime_ = f.time;
  }
  cycleMin_ = std::min(cycleMin_, f.vertical);
  cycleHorizontal_ = std::max(cycleHorizontal_, f.horizontal);
  if ((g.vertical < 0 && f.vertical >= 0) && f.vertical != g.vertical) {
    const float fraction = g.vertical / (g.vertical - f.vertical);
    upCrossing_ = g.time + static_cast<uint64_t>(fraction * static_cast<float>(f.time - g.time));
  }
  if (!inLobe_) {
    if (g.vertical < kBand && f.vertical >= kBand) {
      inLobe_ = true;
      lobeStart_ = upCrossing_ != 0 ? upCrossing_ : f.time;
    }
    return;
  }
  if (f.time - lobeStart_ > kLongestLobeUs) {
    inLobe_ = false;  // no walk holds a rise this long
    lastMark_ = 0;
    return;
  }
  if (f.vertical < -kBand) {
    CloseLobe(f);
  }
}

void VorpelGaitMetrics::CloseLobe(const sCandidate& f) {
  inLobe_ = false;
  const uint64_t lobe = f.time - lobeStart_;
  if (lobe < kShortestLobeUs || (lobe < kShallowLobeUs && cycleMax_ < kShallowPeak)) {
    return;  // a wobble about zero, not a step
  }
  const uint64_t mark = lobeStart_;
  if (lastMark_ != 0 && mark > lastMark_) {
    const float duration = static_cast<float>(mark - lastMark_) * 1e-6f;
    if (duration >= kShortestStep && duration <= kLongestStep) {
      float mean = 0;
      for (size_t i = 0; i < cycleCount_; ++i) {
        mean += cycle_[i];
      }
      mean = cycleCount_ == 0 ? 0 : mean / static_cast<float>(cycleCount_);
      float variance = 0;
      for (size_t i = 0; i < cycleCount_; ++i) {
        const float a = (cycle_[i] - mean) * kGravity;
        variance += a * a;
      }
      variance = cycleCount_ == 0 ? 0 : variance / static_cast<float>(cycleCount_);
      Step({.duration = duration,
            .peak = cycleMax_,
            .minimum = cycleMin_,
            .horizontal = cycleHorizontal_,
            .excursion = Excursion(duration),
            .variance = variance,
            .offset = peakTime_ > lastMark_ ? static_cast<float>(peakTime_ - lastMark_) * 1e-6f : 0,
            .sway = f.sway,
            .turn = f.turn,
            .mark = mark});
    } else if (duration > kLongestStep) {
      // A pause: the walk starts again.
      previousStride_ = {};
      lastDuration_ = 0;
      lastPeak_ = 0;
      periodCount_ = 0;
    }
  }
  lastMark_ = mark;
  cycleCount_ = 0;
  cycleMax_ = cycleMin_ = cycleHorizontal_ = 0;
}

// How much of a swing at `hertz` the low-pass keeps: the symmetric window has a linear phase, so
// its gain is the cosine sum about the middle tap.
static float WindowGain(float hertz) {
  float sum = 0;
  for (size_t k = 0; k < 33; ++k) {
    const float w = 0.54f - 0.46f * std::cos(static_cast<float>(k) * kWindowStep);
    sum += w * std::cos(6.2831853f * hertz * kSampleSeconds * (static_cast<float>(k) - 16.0f));
  }
  return std::fabs(sum * kWindowScale);
}

// The rise and fall of the centre over the cycle: the vertical acceleration, without its mean,
// integrated twice; the mean velocity is taken out too, since the walk is level on average. The
// low-pass shrank the swing at the step's own rate, so that is given back.
float VorpelGaitMetrics::Excursion(float stepSeconds) const {
  if (cycleCount_ < 2) {
    return 0;
  }
  float mean = 0;
  for (size_t i = 0; i < cycleCount_; ++i) {
    mean += cycle_[i];
  }
  mean /= static_cast<float>(cycleCount_);
  float velocity[kCycleSamples];
  float v = 0, meanVelocity = 0;
  for (size_t i = 0; i < cycleCount_; ++i) {
    v += (cycle_[i] - mean) * kGravity * kSampleSeconds;
    velocity[i] = v;
    meanVelocity += v;
  }
  meanVelocity /= static_cast<float>(cycleCount_);
  float z = 0, low = 0, high = 0;
  for (size_t i = 0; i < cycleCount_; ++i) {
    z += (velocity[i] - meanVelocity) * kSampleSeconds;
    low = std::min(low, z);
    high = std::max(high, z);
  }
  const float gain = WindowGain(1.0f / stepSeconds);
  return gain > 0.1f ? (high - low) / gain : high - low;
}

void VorpelGaitMetrics::Step(const sStep& step) {
  ++steps_;
  periods_[0] = periods_[1];
  periods_[1] = periods_[2];
  periods_[2] = step.duration;
  periodCount_ = std::min<size_t>(periodCount_ + 1, 3);
  if (lastDuration_ > 0 && lastPeak_ > 0 && step.peak / lastPeak_ > kPeakRatio) {
    CloseStride(step);
  }
  lastDuration_ = step.duration;
  lastPeak_ = step.peak;
}

void VorpelGaitMetrics::Reject(eRejection test) {
  if (rejections_[test] < 255) {
    ++rejections_[test];
  }
}

void VorpelGaitMetrics::CloseStride(const sStep& step) {
  ++strides_;
  const sStride& before = previousStride_;
  const float d1 = lastDuration_, d2 = step.duration;
  const float period = d1 + d2;
  const float side =
      before.valid ? SideProbability(d1, d2, step.peak, before.d1, before.d2, before.peak) : 0.5f;
  const float rate = StepRate();
  const float pendulum = PendulumSpeed(step.excursion, d2);
  const float speed = pendulum > 0 ? kSpeedGain * pendulum + kSpeedOffset : 0;
  const float peakRatio = Ratio(step.peak, before.peak);
  // The step count value: how many of the last three steps agree with their median.
  float agreeing = 0;
  if (rate > 0) {
    for (float p : periods_) {
      agreeing += std::fabs(p * rate - 1) < kPeriodTolerance ? 1.0f / 3 : 0;
    }
  }

  const bool timesConsistent =
      before.valid && d1 > 0 && d2 > 0 && rate > 0 && before.end + 100'000 <= step.mark;
  float strideModel = 0;
  if (timesConsistent) {
    const float f[11] = {1,
                         Bmi(),
                         d2,
                         rate / 2 * period,
                         rate / 2 * d2,
                         Ratio(period, before.d1 + before.d2),
                         Ratio(d2, d1),
                         std::fabs(step.sway),
                         Ratio(d1 - d2, d1 + d2),
                         Ratio(step.horizontal, step.peak),
                         peakRatio};
    strideModel = Linear(Bmi() > 0 ? kStrideModelBmi : kStrideModel, f);
  }
  float speedBinModel = 0;
  if (timesConsistent && period <= 1.0f) {
    const int bin = SpeedBin(speed);
    if (bin < 0) {
      speedBinModel = kFastestBinProbability;
    } else {
      const float f[11] = {1,
                           speed * 100,
                           d1,
                           step.horizontal,
                           d2,
                           agreeing,
                           period,
                           step.offset,
                           peakRatio,
                           std::fabs(before.sway),
                           std::fabs(step.sway)};
      speedBinModel = Logistic(Linear(kSpeedBinModel[bin], f));
    }
  }

  bool accepted = true;
  auto test = [&](eRejection which, bool fails) {
    if (fails) {
      Reject(which);
      accepted = false;
    }
  };
  test(kSideAlternation, !(side > kAlternationHigh && before.side < kAlternationLow));
  test(kCadence, rate > kFastestCadence);
  test(kSpeed, speed <= 0 || speed > SpeedLimit());
  const float excess = std::max(pendulum - 0.5f, 0.0f);
  test(kRoughness, step.variance <= kRoughnessSlope * excess * excess + kRoughnessFloor);
  test(kTurn, std::fabs(step.sway - before.sway) <= kSwayChange);
  test(kPeriodConsistency,
       rate <= 0 || std::fabs(rate - 2 / period) / (2 / period) >= kPeriodTolerance);

  if (accepted && forwarder_ != nullptr) {
    sGaitRecord record{};
    record.type = sGaitRecord::kType;
    record.turnDirection = std::fabs(step.turn) < kTurning ? sGaitRecord::kNoTurn
                           : step.turn < 0                 ? sGaitRecord::kTurnNegative
                                                           : sGaitRecord::kTurnPositive;
    record.sideRejections = rejections_[kSideAlternation];
    record.cadenceRejections = rejections_[kCadence];
    record.speedRejections = rejections_[kSpeed];
    record.roughnessRejections = rejections_[kRoughness];
    record.turnRejections = rejections_[kTurn];
    record.periodRejections = rejections_[kPeriodConsistency];
    record.stepDurations[0] = d1;
    record.stepDurations[1] = d2;
    record.speed = speed;
    record.strideModel = strideModel;
    record.stepLength = rate > 0 ? speed / rate : 0;
    record.speedBinModel = speedBinModel;
    record.stridePeriod = period;
    forwarder_(forwarderUser_, record);
    for (uint8_t& count : rejections_) {
      count = 0;
    }
  }
  previousStride_ = {.valid = true,
                     .d1 = d1,
                     .d2 = d2,
                     .peak = step.peak,
                     .side = side,
                     .sway = step.sway,
                     .end = step.mark};
}

}  // namespace lumo::motion::activity
