// The master/slave focus line: a Kalman filter over (slope, offset) that moves one of them at a
// time, with an outlier gate and an outlier window that re-estimates the offset after a jump.

#include "irisk/focus/MasterSlaveAFEstimator.h"

#include <algorithm>
#include <cstring>

namespace irisk {

// Fits a line from master lens position to slave lens position, one measurement at a time.
// Configuration and reset come first: an update before any configuration only raises a flag. Each
// update predicts the variances from the elapsed time, checks both positions against their ranges,
// then tests the residual against the gate. An accepted pair corrects either the offset or the
// slope, while outliers may gather in a small window that can replace the offset. The wrapper owns
// one estimator, and its getters read the result record that reset and update fill.
void MasterSlaveAFEstimator::setDefaultConfigParams() {
  MasterSlaveAFEstimatorConfigParams c{};
  c.reservedWord = 1;
  // Policy 1 puts the mode back to offset after each gated measurement, so under the defaults the
  // slope stays at 2.72.
  c.modePolicy = 1;
  c.masterMeasurementVariance = 2.25e-6f;
  c.slaveMeasurementVariance = 2.5e-5f;
  c.slopeProcessNoise = 1.5e-6f;
  c.offsetProcessNoise = 1e-7f;
  c.slopeToOffsetThreshold = 0.012f;
  c.offsetToSlopeThreshold = 2e-5f;
  c.minSlopeVariance = 1e-4f;
  c.minOffsetVariance = 2.25e-6f;
  c.maxSlopeVariance = 0.02f;
  c.maxOffsetVariance = 0.01f;
  c.masterMin = 3.95f;
  c.masterMax = 4.04f;
  c.slaveMin = 6.55f;
  c.slaveMax = 6.75f;
  c.initialSlope = 2.72f;
  c.initialOffset = -4.2f;
  c.masterReference = 0.0f;
  c.slaveReference = 0.0f;
  // The gate is compared with a squared residual over its variance, so 9 admits residuals up to
  // three standard deviations.
  c.outlierGate = 9.0f;
  c.windowSize = 3;
  c.windowMaxVariance = 1e-4f;
  c.windowVarianceScale = 2.0f;
  // The tuning data gives no default ceiling for a window's offset variance: the filter's own.
  c.windowMaxOffsetVariance = c.maxOffsetVariance;
  // A window of three takes the default line's slope, and the initial line is the default one.
  setConfigParams(&c);
}

void MasterSlaveAFEstimator::setConfigParams(const MasterSlaveAFEstimatorConfigParams* config) {
  std::memcpy(&config_, config, sizeof config_);
  const uint32_t n = config_.windowSize;
  if (n >= 6) {
    window_.flags |= kWindowTooLarge;
    window_.size = kWindowCapacity;
  } else if (n <= 2) {
    window_.flags |= kWindowTooSmall;
    window_.size = 3;
  } else {
    window_.size = n;
    window_.slope = config_.initialSlope;
    window_.reciprocal = 1.0f / static_cast<float>(n);
    window_.reciprocalLessOne = 1.0f / static_cast<float>(n - 1);
    window_.enabled = true;
  }
  initSlope_ = config_.initialSlope;
  initOffset_ = config_.initialOffset;
  // Starting at the variance ceilings makes the first accepted measurement count for nearly
  // everything.
  initSlopeVariance_ = config_.maxSlopeVariance;
  initOffsetVariance_ = config_.maxOffsetVariance;
  configured_ = true;
}

// Clears the contents only; size, slope, reciprocals, the enabled state and the sticky flags
// survive.
void MasterSlaveAFEstimator::EmptyWindow() {
  std::fill_n(window_.master, kWindowCapacity, 0.0f);
  std::fill_n(window_.slave, kWindowCapacity, 0.0f);
  window_.count = window_.writeIndex = window_.valid = 0;
  window_.full = false;
  window_.empty = true;
}

void MasterSlaveAFEstimator::reset() {
  result_.slope = initSlope_;
  result_.offset = initOffset_;
  result_.slopeVariance = initSlopeVariance_;
  result_.offsetVariance = initOffsetVariance_;
  result_.mode = kModeOffset;
  // At zero, the default master range lets no outlier into the window until a measurement has been
  // accepted.
  largestMaster_ = 0.0f;
  if (!window_.empty) {
    EmptyWindow();
  }
}

bool MasterSlaveAFEstimator::WindowOutlier(float m, float s, float t) {
  if (!window_.enabled) {
    window_.flags |= kWindowDisabled;
  } else {
    window_.master[window_.writeIndex] = m;
    window_.slave[window_.writeIndex] = s;
    ++window_.count;
    window_.writeIndex = (window_.writeIndex + 1) % window_.size;
    window_.valid = std::min(window_.count, window_.size);
    if (window_.count >= window_.size) {
      window_.full = true;
    }
    window_.empty = false;
  }
  if (!window_.full) {
    return false;
  }
  if (window_.valid == window_.size && window_.count == window_.size) {
    float sum = 0.0f;
    float squares = 0.0f;
    for (uint32_t i = 0; i < window_.size; ++i) {
      // Each pair implies an offset, taken against the configured initial slope rather than the
      // current estimate.
      const float e = window_.slave[i] - window_.slope * window_.master[i];
      sum += e;
      squares += e * e;
    }
    const float n = static_cast<float>(window_.size);
    window_.mean = sum * window_.reciprocal;
    // This is the sample variance with its square expanded. Offsets of -4.000, -4.006 and -3.994
    // give mean -4 and variance 0.000072 / 2 = 3.6e-5, under the default limit of 1e-4, so the
    // offset becomes -4 with variance 7.2e-5.
    window_.variance = (squares - 2.0f * window_.mean * sum + n * window_.mean * window_.mean) *
                       window_.reciprocalLessOne;
  } else {
    window_.flags |= kWindowCountMismatch;
  }
  // The negated test also turns away a NaN variance.
  if (!(window_.variance < config_.windowMaxVariance)) {
    return false;
  }
  offset_ = window_.mean;
  offsetVariance_ =
      std::min(window_.variance * config_.windowVarianceScale, config_.windowMaxOffsetVariance);
  lastTime_ = t;
  EmptyWindow();
  return true;
}

void MasterSlaveAFEstimator::update(const MasterSlaveAFEstimatorInputs* inputs) {
  if (!configured_) {
    rejections_ |= kRejectUnconfigured;
    return;
  }
  const MasterSlaveAFEstimatorConfigParams& c = config_;
  const float m = inputs->master;
  const float s = inputs->slave;
  const float t = inputs->time;
  ++updates_;

  float h, g, ps, po;
  // Until a positive time has been stored, each update starts again from the initial line and
  // variances.
  if (lastTime_ > 0.0f) {
    const float dt = t - lastTime_;
    // The grown variances stay in locals. A rejected measurement leaves the stored ones and
    // lastTime_ alone, so the next prediction covers the whole gap.
    ps = std::max(std::min(slopeVariance_ + c.slopeProcessNoise * dt, c.maxSlopeVariance),
                  c.minSlopeVariance);
    po = std::max(std::min(offsetVariance_ + c.offsetProcessNoise * dt, c.maxOffsetVariance),
                  c.minOffsetVariance);
    h = slope_;
    g = offset_;
  } else {
    h = slope_ = initSlope_;
    g = offset_ = initOffset_;
    ps = slopeVariance_ = initSlopeVariance_;
    po = offsetVariance_ = initOffsetVariance_;
  }
  // An out-of-range position returns before the result is written, so the status and line of the
  // previous update remain readable.
  if (m < c.masterMin || m > c.masterMax) {
    rejections_ |= kRejectMaster;
    return;
  }
  if (s < c.slaveMin || s > c.slaveMax) {
    rejections_ |= kRejectSlave;
    return;
  }

  // Master noise reaches the slave scaled by the slope: by default 2.5e-5 + 2.72² x 2.25e-6 is
  // about 4.16e-5.
  const double r = static_cast<double>(c.slaveMeasurementVariance) +
                   static_cast<double>(h) * h * c.masterMeasurementVariance;
  const float x = m - c.masterReference;
  const float y = s - c.slaveReference;
  // With the initial offset variance 0.01 this gain is about 0.996. Master 4.00 and slave 6.70
  // against a predicted 6.68 leave 0.02, moving the offset from -4.2 to about -4.180.
  const double ko = po / (po + r);
  const double ks = ps * static_cast<double>(x) / (ps * static_cast<double>(x) * x + r);
  const float residual = y - (g + h * x);
  const float innovation = static_cast<float>(po + r);
  const float nis = residual * residual / innovation;
  result_.residual = residual;
  result_.innovationVariance = innovation;
  result_.normalisedInnovation = nis;

  if (nis <= c.outlierGate) {
    largestMaster_ = std::max(largestMaster_, m);
    if (result_.mode == kModeOffset) {
      offset_ = static_cast<float>(g + ko * residual);
      offsetVariance_ = std::max(static_cast<float>(po * (1.0 - ko)), c.minOffsetVariance);
      // The parameter not being corrected keeps its value but takes the grown variance.
      slope_ = h;
      slopeVariance_ = ps;
    } else {
      slope_ = static_cast<float>(h + ks * residual);
      slopeVariance_ = std::max(static_cast<float>(ps * (1.0 - ks * x)), c.minSlopeVariance);
      offset_ = g;
      offsetVariance_ = po;
    }
    // An accepted measurement discards the gathered outliers, so those before and after it never
    // mix.
    if (!window_.empty) {
      EmptyWindow();
    }
    lastTime_ = t;
    result_.status = kStatusAccepted;
  } else if (m > largestMaster_) {
    result_.status = kStatusRejected;
  } else {
    result_.status = WindowOutlier(m, s, t) ? kStatusWindowOffset : kStatusRejected;
  }

  if (c.modePolicy == 1) {
    result_.mode = kModeOffset;
  } else if (c.modePolicy == 0) {
    if (result_.mode == kModeSlope && slopeVariance_ < c.slopeToOffsetThreshold) {
      result_.mode = kModeOffset;
    } else if (result_.mode == kModeOffset && offsetVariance_ < c.offsetToSlopeThreshold) {
      result_.mode = kModeSlope;
    }
  }
  result_.slope = slope_;
  result_.offset = offset_;
  result_.slopeVariance = slopeVariance_;
  result_.offsetVariance = offsetVariance_;
  result_.lastTime = lastTime_;
}

CAMSAFWrapper::CAMSAFWrapper(const char* name, vrm::CObject* parent)
    : vrm::CObject(name, parent), estimator_(new MasterSlaveAFEstimator) {}

CAMSAFWrapper::~CAMSAFWrapper() { delete estimator_; }

void CAMSAFWrapper::Initialize(const MasterSlaveAFEstimatorConfigParams* config) {
  if (config != nullptr) {
    estimator_->setConfigParams(config);
  } else {
    estimator_->setDefaultConfigParams();
  }
  estimator_->reset();
}

void CAMSAFWrapper::Update(float master, float slave, float time) {
  const MasterSlaveAFEstimatorInputs inputs{master, slave, time};
  estimator_->update(&inputs);
}

}  // namespace irisk
