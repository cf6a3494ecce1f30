// The configuration of the line that predicts the slave camera's focus position from the
// master's, as the sensor tuning data keeps it and the focus estimator takes it.
#pragma once

#include <cstdint>

#include "base/layout.h"

namespace irisk {

/// The estimator's configuration, as the tuning data keeps it: 25 little-endian words.
struct MasterSlaveAFEstimatorConfigParams {
  uint32_t reservedWord;
  uint32_t modePolicy;  // 1 offset only, 0 switch by the thresholds, other: never switch
  float masterMeasurementVariance;
  float slaveMeasurementVariance;
  float slopeProcessNoise;   // per second
  float offsetProcessNoise;  // per second
  float slopeToOffsetThreshold;
  float offsetToSlopeThreshold;
  float minSlopeVariance;
  float minOffsetVariance;
  float maxSlopeVariance;   // also the initial slope variance
  float maxOffsetVariance;  // also the initial offset variance
  float masterMin;
  float masterMax;
  float slaveMin;
  float slaveMax;
  float initialSlope;  // also the slope of the outlier window's residuals
  float initialOffset;
  float masterReference;
  float slaveReference;
  float outlierGate;    // largest accepted normalised innovation squared
  uint32_t windowSize;  // 3 to 5 outliers
  float windowMaxVariance;
  float windowVarianceScale;
  float windowMaxOffsetVariance;
};
ASSERT_SIZE(MasterSlaveAFEstimatorConfigParams, 100);

}  // namespace irisk
