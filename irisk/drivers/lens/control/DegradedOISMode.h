// The stabiliser's degraded still mode: a target made from the rate at which the image moves
// rather than from the attitude against a still reference. While the lens follows gravity (run
// mode 7) it keeps windowed statistics of that rate (mean, variance, the spread of recent means);
// on the change to mode 8 (or 1) it freezes the mean as the drift when the statistics were
// steady, and then integrates the drift-free rate into an offset that a high-pass pulls back to
// zero. Without a steady drift but with a moderate variance it integrates the rate less its
// running mean; otherwise it holds the gravity offset.
//
// Rates in µm/s of image motion, positions in µm, time in seconds, single precision. Every
// integration uses the configured period, whatever the true spacing of the samples. All storage
// is fixed inside the object; one task.
#pragma once

#include <cstdint>

#include "vrm/core/CObject.h"

namespace irisk {

struct DegradedOISModeInputs {
  int32_t mode;              // the stabilisation run mode
  float rateX, rateY;        // µm/s
  float gravityX, gravityY;  // µm
};

struct DegradedOISModeIIRFilterConfigParams {
  uint32_t order;  // 1 or 2
  float b[3];      // numerator b0, b1, b2
  float a[3];      // denominator a0, a1, a2
};

struct DegradedOISModeConfigParams {
  uint8_t inputIsRate;
  uint32_t windowLength;   // N
  uint32_t windowDelay;    // D: samples between the newest one and the window's end
  uint32_t historyLength;  // window means kept, at most 15
  DegradedOISModeIIRFilterConfigParams outputFilter;
  float sampleRate;         // Hz
  float varianceThreshold;  // (µm/s)²
  float spreadThreshold;    // µm/s
  uint32_t historyPeriod;   // samples between two entries of the mean history
  uint32_t signalMode;      // 0 input, 1 always mean-removed, 2 ramp added, 3 both
  uint8_t driftCompensation;
  uint8_t fallbackEnable;
  uint8_t outputFilterEnable;
  uint8_t trackBest;
  float fallbackVarianceThreshold;
  float rampRateX, rampRateY;
  uint8_t inputFilterEnable;
  DegradedOISModeIIRFilterConfigParams inputFilter;
};

/// One direct-form-I section of order 1 or 2, normalised to a0 = 1.
struct DegradedOISModeIIRFilter {
  static constexpr uint32_t kErrConfig = 4;
  static constexpr uint32_t kErrNotReady = 0x40;

  DegradedOISModeIIRFilterConfigParams config;
  float b[3];
  float a[3];
  float x[3];  // x[n-1] first
  float y[3];  // y[n-1] first
  uint8_t ready;
  float output;
  uint32_t errors;

  void setParams(const DegradedOISModeIIRFilterConfigParams* params);
  float update(float value);
  /// Clears the histories, the output and the errors; the coefficients stay.
  void clearState();
};

/// A ring of samples whose running total covers the N samples that end D before the newest.
struct DegradedOISModeBuffer {
  static constexpr uint32_t kSlots = 300;
  static constexpr uint32_t kErrNotReady = 0x10;

  uint32_t windowLength, delay, length;
  float slots[kSlots];
  uint8_t ready;
  uint32_t write, read, pushes;
  float total;
  uint32_t fill;
  uint8_t full;
  uint32_t errors;

  void exchange(float value);
  /// The samples in the window now.
  uint32_t WindowCount() const;
  /// Empties the ring; its configuration stays.
  void clear();
};

/// The ring of recent window means.
struct DegradedOISModeHistory {
  static constexpr uint32_t kValues = 15;
  static constexpr uint32_t kErrNotReady = 0x20;

  uint32_t capacity;
  float values[kValues];
  uint8_t ready;
  uint32_t write, pushes, fill;
  uint8_t full;
  uint32_t errors;

  void push(float value);
  /// max - min of the stored values.
  float spread();
  void clear();
};

class DegradedOISMode : public vrm::CObject {
 public:
  enum eState : uint32_t {
    kIdle = 0,
    kLearning = 1,
    kEntry = 2,
    kHold = 3,
    kFallback = 4,
    kTrackingUnfiltered = 5,
    kTrackingFiltered = 6,
    kUnsteadyFiltered = 7,
    kUnconfigured = 8,
  };

  static constexpr uint32_t kErrWindow = 1;
  static constexpr uint32_t kErrHistory = 2;
  static constexpr uint32_t kErrFilter = 4;
  static constexpr uint32_t kErrThreshold = 8;
  static constexpr uint32_t kErrUnconfigured = 0x80;

  DegradedOISMode(const char* name, vrm::CObject* parent);
  ~DegradedOISMode() override;

  /// Copies, checks and applies a configuration; false when it was refused.
  bool setParams(const DegradedOISModeConfigParams* params);
  void reset();
  /// One sample. The outputs are written except where the state says otherwise (unconfigured,
  /// idle).
  void update(const DegradedOISModeInputs* in, float* outX, float* outY);

  /// The configuration that the constructor applies.
  static DegradedOISModeConfigParams Defaults();

  uint32_t State() const { return state_; }
  uint32_t Errors() const { return errors_; }
  bool Configured() const { return configured_ != 0; }
  bool DriftValid() const { return driftValid_ != 0; }
  bool FallbackActive() const { return fallbackActive_ != 0; }
  float Mean(int axis) const { return mean_[axis]; }
  float Variance(int axis) const { return variance_[axis]; }
  float Spread(int axis) const { return spread_[axis]; }
  float DriftRate(int axis) const { return drift_[axis]; }
  const DegradedOISModeConfigParams& Config() const { return config_; }

 private:
  void UpdateStatistics(float vx, float vy);
  void Decimate();
  void Entry();
  void DriftDecision();
  void Offsets(float sx, float sy);
  float Filtered(int axis, float value);

  DegradedOISModeConfigParams config_{};
  float dt_ = 0.0f;
  float inverseN_ = 0.0f;
  float inverseN1_ = 0.0f;
  DegradedOISModeBuffer signal_[2] = {};
  DegradedOISModeBuffer squared_[2] = {};
  DegradedOISModeHistory means_[2] = {};
  DegradedOISModeIIRFilter outputFilter_[2] = {};
  uint8_t configured_ = 0;
  uint8_t resetDone_ = 0;
  uint8_t fallbackActive_ = 0;
  float sinceEntry_ = 0.0f;
  float reference_[2] = {};
  float previousSignal_[2] = {};
  int32_t previousMode_ = 0;
  uint32_t decimation_ = 0;
  uint32_t samples_ = 0;
  float ramp_[2] = {};
  DegradedOISModeIIRFilter inputFilter_[2] = {};
  float mean_[2] = {};
  float variance_[2] = {};
  float bestScore_[2] = {};
  float bestSpread_[2] = {};
  float bestVariance_[2] = {};
  float bestMean_[2] = {};
  float spread_[2] = {};
  float drift_[2] = {};
  uint8_t driftValid_ = 0;
  float fallbackIntegral_[2] = {};
  float compensatedIntegral_[2] = {};
  float offset_[2] = {};
  float output_[2] = {};
  uint32_t state_ = kIdle;
  uint32_t errors_ = 0;
};

}  // namespace irisk
