/*
 * Learns how fast a motion signal drifts and uses that to produce a drift-free offset on top of
 * the gravity input, for two axes. Each update() feeds delayed sample rings that yield a running
 * mean and variance, and every few samples the mean goes into a short history whose spread shows
 * how steady it is. While mode 7 is active the output is gravity alone; the first sample after it
 * in mode 1 or 8 freezes a verdict on the drift, and later samples build the offset from that
 * verdict. Any other mode resets everything once. Parameters must be accepted by setParams()
 * before update() does any work.
 */
#include "irisk/drivers/lens/control/DegradedOISMode.h"

#include <cmath>
#include <cstring>
#include <initializer_list>

namespace irisk {
namespace {

constexpr uint32_t kModeStill = 1;
constexpr uint32_t kModeGravityFollowLimited = 7;
constexpr uint32_t kModeStillDegraded = 8;
// The 300 slots of a ring hold at most 299 samples in use.
constexpr uint32_t kLongestWindow = DegradedOISModeBuffer::kSlots - 1;

// Signal modes combine two options: 1 removes the running mean, 2 adds a ramp, 3 does both.
bool MeanRemovedSignal(uint32_t signalMode) { return signalMode == 1 || signalMode == 3; }
bool RampedSignal(uint32_t signalMode) { return signalMode == 2 || signalMode == 3; }

}  // namespace

// --- One filter section ------------------------------------------------------------------

void DegradedOISModeIIRFilter::setParams(const DegradedOISModeIIRFilterConfigParams* params) {
  // An error set here stays until clearState(), and DegradedOISMode::setParams refuses the
  // configuration while it is present.
  config = *params;
  ready = 0;
  const double a0 = config.a[0];
  if ((config.order != 1 && config.order != 2) || std::fabs(a0) < 1e-12) {
    errors |= kErrConfig;
    return;
  }
  for (int i = 0; i < 3; ++i) {
    b[i] = config.b[i];
    a[i] = config.a[i];
  }
  // update() never divides by a[0], so the coefficients are scaled here to make it 1: a[0] = 2
  // with b[0] = 1 becomes b[0] = 0.5.
  if (std::fabs(a0 - 1.0) >= 1e-12) {
    for (uint32_t i = 0; i <= config.order; ++i) {
      b[i] = config.b[i] / config.a[0];
    }
    for (uint32_t i = 1; i <= config.order; ++i) {
      a[i] = config.a[i] / config.a[0];
    }
    a[0] = 1.0f;
  }
  ready = 1;
}

// For order 2 this is b0*v + b1*x[0] + b2*x[1] - a1*y[0] - a2*y[1], where x[0] and y[0] are still
// the previous sample's. The shift therefore has to follow both sums. An unready filter repeats
// its last output.
float DegradedOISModeIIRFilter::update(float value) {
  if (!ready) {
    errors |= kErrNotReady;
    return output;
  }
  float sum = b[0] * value;
  for (uint32_t i = 1; i <= config.order; ++i) {
    sum += b[i] * x[i - 1];
  }
  for (uint32_t i = 1; i <= config.order; ++i) {
    sum -= a[i] * y[i - 1];
  }
  x[2] = x[1];
  x[1] = x[0];
  x[0] = value;
  y[2] = y[1];
  y[1] = y[0];
  y[0] = sum;
  output = sum;
  return output;
}

void DegradedOISModeIIRFilter::clearState() {
  std::memset(x, 0, sizeof(x));
  std::memset(y, 0, sizeof(y));
  output = 0.0f;
  errors = 0;
}

// --- The sample ring ---------------------------------------------------------------------

void DegradedOISModeBuffer::exchange(float value) {
  if (!ready) {
    errors |= kErrNotReady;
    return;
  }
  // The old value is saved before it is overwritten because it is the one leaving the window. The
  // new value is stored before slots[read] is used because with a delay of 0 both indices name the
  // same slot.
  const float old = slots[write];
  slots[write] = value;
  if (full) {
    // The total covers windowLength samples and leaves out the newest `delay`. With window 3 and
    // delay 1, the fourth push completes v0+v1+v2; the fifth adds v3, drops v0 and holds v4 back.
    total += slots[read] - old;
    fill = length;
  } else {
    if (pushes >= delay) {
      total += slots[read];
    }
    fill += 1;
  }
  write += 1;
  if (write == length) {
    write = 0;
    full = 1;
  }
  pushes += 1;
  // The read index trails the write index by the delay, wrapping round: length 260, delay 60 and
  // write 10 give 210.
  read = write >= delay ? write - delay : write + length - delay;
}

// Samples still inside the delay are not counted. With window 200 and delay 60, the count is 0 up
// to the 60th push, 1 at the 61st and 200 from the 260th.
uint32_t DegradedOISModeBuffer::WindowCount() const {
  if (full) {
    return windowLength;
  }
  return fill > delay ? fill - delay : 0;
}

// The lengths and the ready flag survive, so a configured ring can be used again straight away.
void DegradedOISModeBuffer::clear() {
  std::memset(slots, 0, sizeof(slots));
  write = read = pushes = fill = 0;
  total = 0.0f;
  full = 0;
  errors = 0;
}

// --- The mean history --------------------------------------------------------------------

void DegradedOISModeHistory::push(float value) {
  if (!ready) {
    errors |= kErrNotReady;
    return;
  }
  values[write] = value;
  fill = full ? capacity : fill + 1;
  write += 1;
  if (write >= capacity) {
    write = 0;
    full = 1;
  }
  pushes += 1;
}

float DegradedOISModeHistory::spread() {
  if (!ready) {
    errors |= kErrNotReady;
    return 0.0f;
  }
  // An empty history would give -2e12, which passes any upper limit; Decimate() asks only once the
  // history is full. fmin and fmax skip a NaN entry.
  float low = 1e12f;
  float high = -1e12f;
  for (uint32_t i = 0; i < fill && i < kValues; ++i) {
    low = std::fmin(low, values[i]);
    high = std::fmax(high, values[i]);
  }
  return high - low;
}

void DegradedOISModeHistory::clear() {
  std::memset(values, 0, sizeof(values));
  write = pushes = fill = 0;
  full = 0;
  errors = 0;
}

// --- The estimator -----------------------------------------------------------------------

DegradedOISModeConfigParams DegradedOISMode::Defaults() {
  DegradedOISModeConfigParams p{};
  // At 200 Hz this is a window of 1 s that ends 0.3 s before the newest sample, so the motion just
  // before a mode change does not colour the mean.
  p.inputIsRate = 1;
  p.windowLength = 200;
  p.windowDelay = 60;
  p.historyLength = 10;
  // A first-order high-pass with unity gain at Nyquist and its pole at 0.9906: a corner near
  // 0.3 Hz at 200 Hz.
  p.outputFilter = {.order = 1, .b = {0.9953f, -0.9953f, 0.0f}, .a = {1.0f, -0.9906f, 0.0f}};
  p.sampleRate = 200.0f;
  p.varianceThreshold = 46655.39f;
  p.spreadThreshold = 79.19996f;
  p.historyPeriod = 15;
  p.signalMode = 0;
  p.driftCompensation = 1;
  p.fallbackEnable = 1;
  p.outputFilterEnable = 1;
  p.trackBest = 0;
  // Four times varianceThreshold, that is twice the standard deviation: about 432 against 216.
  p.fallbackVarianceThreshold = 186621.56f;
  p.rampRateX = 107.97f;
  p.rampRateY = 107.97f;
  p.inputFilterEnable = 1;
  // The input filters get no denominator, so they stay unconfigured (see setParams).
  p.inputFilter = {.order = 1, .b = {0.9953f, -0.9953f, 0.0f}, .a = {0.0f, 0.0f, 0.0f}};
  return p;
}

DegradedOISMode::DegradedOISMode(const char* name, vrm::CObject* parent)
    : vrm::CObject(name, parent) {
  const DegradedOISModeConfigParams defaults = Defaults();
  config_ = defaults;
  setParams(&config_);
  reset();
}

DegradedOISMode::~DegradedOISMode() = default;

// Returns false at the first refusal, with the reason in errors_. The model is then unconfigured
// and update() leaves its outputs unwritten. Ring contents and statistics are not cleared here, so
// a caller that changes the window has to follow with reset(), as the constructor does.
bool DegradedOISMode::setParams(const DegradedOISModeConfigParams* params) {
  if (params != &config_) {
    config_ = *params;
  }
  configured_ = 0;
  const uint32_t n = config_.windowLength;
  const uint32_t d = config_.windowDelay;
  // The ring holds window and delay together, so their sum is limited: the defaults need 260 of
  // the 299 usable slots.
  if (n == 0 || n + d > kLongestWindow || d >= n) {
    errors_ |= kErrWindow;
    return false;
  }
  for (DegradedOISModeBuffer* buffer : {&signal_[0], &signal_[1], &squared_[0], &squared_[1]}) {
    if (buffer->errors != 0) {
      errors_ |= buffer->errors;
      return false;
    }
    buffer->windowLength = n;
    buffer->delay = d;
    buffer->length = n + d;
    buffer->ready = 1;
  }
  for (int axis = 0; axis < 2; ++axis) {
    DegradedOISModeHistory& history = means_[axis];
    if (config_.historyLength > DegradedOISModeHistory::kValues) {
      errors_ |= kErrHistory;
      return false;
    }
    history.capacity = config_.historyLength;
    history.ready = 1;
    outputFilter_[axis].setParams(&config_.outputFilter);
    if (history.errors != 0 || outputFilter_[axis].errors != 0) {
      errors_ |= history.errors | outputFilter_[axis].errors;
      return false;
    }
  }
  // NaN fails these as well.
  if (!(config_.sampleRate > 0.0f) || !(config_.varianceThreshold > 0.0f) ||
      !(config_.spreadThreshold > 0.0f) || !(config_.fallbackVarianceThreshold > 0.0f)) {
    errors_ |= kErrThreshold;
    return false;
  }
  configured_ = 1;
  dt_ = 1.0f / config_.sampleRate;
  inverseN_ = 1.0f / static_cast<float>(n);
  inverseN1_ = 1.0f / static_cast<float>(n - 1);
  return true;
}

// Uses the thresholds in config_, so it belongs after setParams(). It also clears the error flags
// of the rings, histories and filters, which would otherwise make setParams() refuse.
void DegradedOISMode::reset() {
  for (int axis = 0; axis < 2; ++axis) {
    previousSignal_[axis] = 0.0f;
    mean_[axis] = variance_[axis] = 0.0f;
    fallbackIntegral_[axis] = compensatedIntegral_[axis] = 0.0f;
    offset_[axis] = output_[axis] = 0.0f;
    signal_[axis].clear();
    squared_[axis].clear();
    means_[axis].clear();
    outputFilter_[axis].clearState();
    inputFilter_[axis].clearState();
    // Starting at twice the limits means that neither the spread nor the best record can pass the
    // steadiness test before real values replace them.
    spread_[axis] = bestSpread_[axis] = 2.0f * config_.spreadThreshold;
    bestVariance_[axis] = 2.0f * config_.varianceThreshold;
    bestScore_[axis] = static_cast<float>(std::sqrt(2.0 * config_.varianceThreshold) +
                                          2.0 * config_.spreadThreshold);
    bestMean_[axis] = 0.0f;
    drift_[axis] = 0.0f;
    ramp_[axis] = 0.0f;
  }
  state_ = kIdle;
  driftValid_ = 0;
  fallbackActive_ = 0;
  decimation_ = 0;
  samples_ = 0;
  errors_ = 0;
  resetDone_ = 1;
}

void DegradedOISMode::update(const DegradedOISModeInputs* in, float* outX, float* outY) {
  if (!configured_) {
    state_ = kUnconfigured;
    errors_ |= kErrUnconfigured;
    return;
  }
  const uint32_t mode = static_cast<uint32_t>(in->mode);
  if (mode != kModeStill && mode != kModeGravityFollowLimited && mode != kModeStillDegraded) {
    // resetDone_ limits this to one reset per stay in an inactive mode. The caller's outputs are
    // not written on this path.
    if (!resetDone_) {
      reset();
    }
    state_ = kIdle;
    return;
  }
  resetDone_ = 0;
  float sx = in->rateX;
  float sy = in->rateY;
  if (RampedSignal(config_.signalMode)) {
    const float ux = config_.inputFilterEnable ? inputFilter_[0].update(sx) : sx;
    const float uy = config_.inputFilterEnable ? inputFilter_[1].update(sy) : sy;
    // The ramp is added before it advances, so the first sample gets none. At the default 107.97
    // per second and 200 Hz it grows by about 0.54 a sample.
    sx = ux + ramp_[0];
    sy = uy + ramp_[1];
    ramp_[0] += dt_ * config_.rampRateX;
    ramp_[1] += dt_ * config_.rampRateY;
  }

  // The first sample after a reset only fills previousSignal_, since a position input needs a
  // difference: a step of 0.5 at 200 Hz is a rate of 100.
  if (samples_ != 0) {
    const float vx = config_.inputIsRate ? sx : (sx - previousSignal_[0]) * config_.sampleRate;
    const float vy = config_.inputIsRate ? sy : (sy - previousSignal_[1]) * config_.sampleRate;
    UpdateStatistics(vx, vy);
    // Until a sample has passed the delay, the outputs repeat output_, which is zero after a
    // reset. With the defaults the first statistics come on the 62nd sample.
    if (signal_[0].WindowCount() != 0) {
      Decimate();
      if (mode == kModeGravityFollowLimited) {
        state_ = kLearning;
        output_[0] = in->gravityX;
        output_[1] = in->gravityY;
      } else {
        // Just the first sample after mode 7 is an entry. Switching between modes 1 and 8 is not,
        // so the integrals and the verdict carry on.
        const bool entry = static_cast<uint32_t>(previousMode_) == kModeGravityFollowLimited;
        if (entry) {
          sinceEntry_ = 0.0f;
          // A position input is measured from where it stood at entry, so its offset starts at
          // zero; a rate needs no reference.
          reference_[0] = config_.inputIsRate ? 0.0f : sx;
          reference_[1] = config_.inputIsRate ? 0.0f : sy;
        } else {
          sinceEntry_ += dt_;
        }
        if (config_.fallbackEnable || MeanRemovedSignal(config_.signalMode)) {
          if (entry) {
            fallbackIntegral_[0] = fallbackIntegral_[1] = 0.0f;
          } else {
            // This integral subtracts the running mean, which keeps moving, whereas the drift used
            // in Offsets() stays frozen from the entry. It runs whenever fallback is enabled, even
            // if the drift is valid.
            fallbackIntegral_[0] += (vx - mean_[0]) * dt_;
            fallbackIntegral_[1] += (vy - mean_[1]) * dt_;
          }
        }
        if (entry) {
          Entry();
        } else {
          Offsets(sx, sy);
        }
        output_[0] = in->gravityX + offset_[0];
        output_[1] = in->gravityY + offset_[1];
      }
    }
  }

  *outX = output_[0];
  *outY = output_[1];
  previousMode_ = in->mode;
  previousSignal_[0] = sx;
  previousSignal_[1] = sy;
  samples_ += 1;
}

void DegradedOISMode::UpdateStatistics(float vx, float vy) {
  const float v[2] = {vx, vy};
  for (int axis = 0; axis < 2; ++axis) {
    // Both rings of an axis are pushed together, so the signal ring's count also holds for the
    // squares.
    signal_[axis].exchange(v[axis]);
    squared_[axis].exchange(v[axis] * v[axis]);
  }
  for (int axis = 0; axis < 2; ++axis) {
    const DegradedOISModeBuffer& s = signal_[axis];
    const uint32_t n = s.WindowCount();
    if (n == 0) {
      mean_[axis] = variance_[axis] = 0.0f;
      continue;
    }
    float k1 = inverseN_;
    float k2 = inverseN1_;
    if (!s.full) {
      k1 = 1.0f / static_cast<float>(n);
      // A single sample has no spread to estimate; the factor 0 gives variance 0 and avoids
      // dividing by zero.
      k2 = n < 2 ? 0.0f : 1.0f / static_cast<float>(n - 1);
    }
    const float sum = s.total;
    const float sumSquares = squared_[axis].total;
    mean_[axis] = k1 * sum;
    // The expanded sum of squared deviations over n-1. For samples 1, 2, 3 the sum is 6, the
    // squares 14 and the mean 2, so 14 - 24 + 12 = 2, and divided by 2 the variance is 1.
    variance_[axis] = k2 * (sumSquares - 2.0f * mean_[axis] * sum +
                            static_cast<float>(n) * mean_[axis] * mean_[axis]);
  }
}

// One mean in historyPeriod samples enters the history, so the default ten entries, 15 samples
// apart at 200 Hz, reach over roughly 0.7 s.
void DegradedOISMode::Decimate() {
  decimation_ += 1;
  if (decimation_ < config_.historyPeriod) {
    return;
  }
  means_[0].push(mean_[0]);
  means_[1].push(mean_[1]);
  // Both histories are pushed in step, so axis 0 speaks for both. Before they fill, the spreads
  // keep their high starting value.
  if (means_[0].full) {
    spread_[0] = means_[0].spread();
    spread_[1] = means_[1].spread();
  }
  if (config_.trackBest) {
    for (int axis = 0; axis < 2; ++axis) {
      // A lower score is steadier: a standard deviation of 100 with a spread of 40 scores 180. The
      // four best values are replaced together, so they describe the same moment.
      const float score =
          static_cast<float>(std::sqrt(static_cast<double>(variance_[axis])) + 2.0 * spread_[axis]);
      if (bestScore_[axis] > score) {
        bestScore_[axis] = score;
        bestSpread_[axis] = spread_[axis];
        bestVariance_[axis] = variance_[axis];
        bestMean_[axis] = mean_[axis];
      }
    }
  }
  decimation_ = 0;
}

// The offset is zero on this sample, so the output leaves gravity without a jump, and the filters
// forget any previous tracking.
void DegradedOISMode::Entry() {
  compensatedIntegral_[0] = compensatedIntegral_[1] = 0.0f;
  offset_[0] = offset_[1] = 0.0f;
  state_ = kEntry;
  if (config_.outputFilterEnable) {
    outputFilter_[0].clearState();
    outputFilter_[1].clearState();
  }
  // The only call: drift_, driftValid_ and fallbackActive_ then hold until the next entry or
  // reset.
  DriftDecision();
}

void DegradedOISMode::DriftDecision() {
  // With the defaults the history fills at the 210th push and the ring at the 260th, so mode 7
  // left much earlier than 1.3 s after a reset gives no drift and no fallback.
  if (!means_[0].full || !signal_[0].full) {
    driftValid_ = 0;
    fallbackActive_ = 0;
    return;
  }
  const float threshold = config_.varianceThreshold;
  const float spreadLimit = config_.spreadThreshold;
  if (!config_.trackBest) {
    drift_[0] = mean_[0];
    drift_[1] = mean_[1];
    driftValid_ = variance_[0] < threshold && variance_[1] < threshold &&
                  spread_[0] < spreadLimit && spread_[1] < spreadLimit;
  } else {
    bool valid = true;
    for (int axis = 0; axis < 2; ++axis) {
      // Each axis picks its current values or its best record separately, but one axis over a
      // limit makes the drift invalid for both.
      const bool current = spread_[axis] < bestSpread_[axis] && variance_[axis] < threshold;
      const float mean = current ? mean_[axis] : bestMean_[axis];
      const float variance = current ? variance_[axis] : bestVariance_[axis];
      const float spread = current ? spread_[axis] : bestSpread_[axis];
      drift_[axis] = mean;
      valid = valid && variance < threshold && spread < spreadLimit;
    }
    driftValid_ = valid;
  }
  // For a valid drift fallbackActive_ may keep an older value; Offsets() tests driftValid_ first
  // and never reads it then. Fallback asks only for moderate variance, not for a small spread: by
  // default a standard deviation of 300 (variance 90000) is too much for drift tracking but allows
  // fallback.
  if (!driftValid_) {
    fallbackActive_ = config_.fallbackEnable && variance_[0] < config_.fallbackVarianceThreshold &&
                      variance_[1] < config_.fallbackVarianceThreshold;
  }
}

// With the default high-pass a steady offset fades towards zero, with a time constant of about 106
// samples.
float DegradedOISMode::Filtered(int axis, float value) {
  if (config_.outputFilterEnable) {
    return outputFilter_[axis].update(value);
  }
  return value;
}

void DegradedOISMode::Offsets(float sx, float sy) {
  const float s[2] = {sx, sy};
  // Mean-removed signal modes bypass the drift verdict and the output filter altogether.
  if (MeanRemovedSignal(config_.signalMode)) {
    offset_[0] = fallbackIntegral_[0];
    offset_[1] = fallbackIntegral_[1];
    state_ = kFallback;
    return;
  }
  const bool filtered = config_.outputFilterEnable != 0;
  if (driftValid_) {
    for (int axis = 0; axis < 2; ++axis) {
      float value;
      if (config_.driftCompensation && config_.inputIsRate) {
        // A rate of 12 with a drift of 2 adds 10 per second to the integral.
        compensatedIntegral_[axis] += (s[axis] - drift_[axis]) * dt_;
        value = compensatedIntegral_[axis];
      } else if (config_.driftCompensation) {
        // The position form of the same correction: 12 travelled in one second with a drift of 2
        // leaves 10.
        value = (s[axis] - reference_[axis]) - sinceEntry_ * drift_[axis];
      } else if (config_.inputIsRate) {
        value = s[axis] * sinceEntry_;
      } else {
        value = s[axis] - reference_[axis];
      }
      offset_[axis] = Filtered(axis, value);
    }
    state_ = filtered ? kTrackingFiltered : kTrackingUnfiltered;
    return;
  }
  if (config_.fallbackEnable) {
    if (fallbackActive_) {
      // The running mean has already been taken out of this integral, and it goes out without the
      // output filter.
      offset_[0] = fallbackIntegral_[0];
      offset_[1] = fallbackIntegral_[1];
      state_ = kFallback;
    } else {
      // Neither estimate is usable, so the output is gravity alone for the rest of this stay.
      offset_[0] = offset_[1] = 0.0f;
      state_ = kHold;
    }
    return;
  }
  for (int axis = 0; axis < 2; ++axis) {
    // Reached only with fallback disabled and no valid drift: nothing is subtracted for drift, and
    // only the output filter, if enabled, removes a slow trend.
    offset_[axis] = Filtered(axis, s[axis] - reference_[axis]);
  }
  state_ = filtered ? kUnsteadyFiltered : kHold;
}

}  // namespace irisk
