// The line that predicts the slave camera's focus position from the master's, learnt from pairs
// measured while both cameras are in focus: slave = slope x master + offset. A two-parameter
// Kalman filter refines either the offset or the slope at each step, gates outliers by their
// normalised innovation and re-estimates the offset from a short run of consistent outliers.
#pragma once

#include <cstdint>

#include "irisk/records/master_slave_af_config.h"
#include "vrm/core/CObject.h"

namespace irisk {

/// One measurement: the two lens positions and its time in seconds.
struct MasterSlaveAFEstimatorInputs {
  float master;
  float slave;
  float time;
};

class MasterSlaveAFEstimator {
 public:
  enum : uint32_t { kModeOffset = 0, kModeSlope = 1 };
  enum : uint32_t { kStatusAccepted = 0, kStatusRejected = 3, kStatusWindowOffset = 4 };
  // Input rejections, sticky.
  static constexpr uint32_t kRejectUnconfigured = 0x10;
  static constexpr uint32_t kRejectMaster = 0x20;
  static constexpr uint32_t kRejectSlave = 0x40;
  // Window flags, sticky.
  static constexpr uint32_t kWindowTooLarge = 1;
  static constexpr uint32_t kWindowTooSmall = 2;
  static constexpr uint32_t kWindowDisabled = 4;
  static constexpr uint32_t kWindowCountMismatch = 8;
  static constexpr uint32_t kWindowCapacity = 5;

  void setDefaultConfigParams();
  void setConfigParams(const MasterSlaveAFEstimatorConfigParams* config);
  void reset();
  void update(const MasterSlaveAFEstimatorInputs* inputs);

  struct sResult {
    float slope, offset, slopeVariance, offsetVariance;
    uint32_t mode;
    float residual, innovationVariance, normalisedInnovation;
    float lastTime;
    uint32_t status;
  };
  const sResult& Result() const { return result_; }
  uint32_t RejectionFlags() const { return rejections_; }
  uint32_t WindowFlags() const { return window_.flags; }
  bool Configured() const { return configured_; }

 private:
  void EmptyWindow();
  /// Takes an outlier into the window; true when the window gave a new offset.
  bool WindowOutlier(float m, float s, float t);

  sResult result_{};
  uint32_t rejections_ = 0;
  MasterSlaveAFEstimatorConfigParams config_{};
  float initSlope_ = 0, initOffset_ = 0, initSlopeVariance_ = 0, initOffsetVariance_ = 0;
  struct {
    float master[kWindowCapacity], slave[kWindowCapacity];
    uint32_t count, writeIndex, valid;
    bool full, enabled, empty;
    uint32_t size;
    float slope, reciprocal, reciprocalLessOne;
    float mean, variance;
    uint32_t flags;
  } window_{{}, {}, 0, 0, 0, false, false, true, 0, 0, 0, 0, 0, 0, 0};
  bool configured_ = false;
  float slope_ = 0, offset_ = 0, slopeVariance_ = 0, offsetVariance_ = 0;
  float lastTime_ = 0;
  float largestMaster_ = 0;
  uint32_t updates_ = 0;
};

/// Owns and drives one estimator for the dual-camera capture.
class CAMSAFWrapper : public vrm::CObject {
 public:
  CAMSAFWrapper(const char* name, vrm::CObject* parent);
  ~CAMSAFWrapper() override;

  /// Without a record the defaults apply.
  void Initialize(const MasterSlaveAFEstimatorConfigParams* config);
  void Update(float master, float slave, float time);
  float GetSlope() const { return estimator_->Result().slope; }
  float GetOffset() const { return estimator_->Result().offset; }
  float GetOffsetCovariance() const { return estimator_->Result().offsetVariance; }
  uint32_t GetMeasurementStatus() const { return estimator_->Result().status; }
  const MasterSlaveAFEstimator& Estimator() const { return *estimator_; }

 private:
  MasterSlaveAFEstimator* estimator_;
};

}  // namespace irisk
