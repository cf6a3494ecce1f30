// The host's models of the gyro's bias against temperature, and what feeds their prediction into
// the estimator core. Two kinds: one straight line, and a table of eight lines blended smoothly
// across their boundaries, with an error table. A new model moves the dynamic bias by the change
// in prediction, so that the total bias does not jump.
#pragma once

#include <cstdint>

#include "base/layout.h"
#include "lumo/motion/vec3.h"

namespace lumo::motion {

class GyroBiasEstimator;
struct sGyroBiasState;

/// Host command 10: a straight-line model.
struct sLinearFitCommand {
  uint8_t command;
  uint8_t ageHours;  // since the fit was made
  uint8_t reserved[2];
  float slope[3];      // deg/s per degree Celsius
  float intercept[3];  // deg/s
};
ASSERT_OFFSET(sLinearFitCommand, slope, 4);
ASSERT_OFFSET(sLinearFitCommand, intercept, 16);
ASSERT_SIZE(sLinearFitCommand, 28);

/// Host command 22: eight segments blended across seven boundaries. Kept as received.
struct PACKED sTableModelCommand {
  static constexpr int kSegments = 8;
  static constexpr int kErrors = 18;

  uint8_t command;
  uint8_t reserved[3];
  float segments[kSegments][6];     // slope x, y, z (deg/s per degree), intercept x, y, z (deg/s)
  float boundaries[kSegments - 1];  // degrees Celsius, ascending
  float halfWidth;                  // degrees, of the blending zone about each boundary
  uint8_t errors[kErrors];          // 0.01 deg/s, one every 4 degrees from 2 degrees up
  uint8_t reserved2[36];
};
ASSERT_OFFSET(sTableModelCommand, segments, 4);
ASSERT_OFFSET(sTableModelCommand, boundaries, 196);
ASSERT_OFFSET(sTableModelCommand, halfWidth, 224);
ASSERT_OFFSET(sTableModelCommand, errors, 228);
ASSERT_SIZE(sTableModelCommand, 282);

/// One model's prediction at a temperature.
struct sBiasPrediction {
  sVec3 bias;         // rad/s
  bool worstCase;     // outside the range the model is trusted in
  float uncertainty;  // rad/s
};

sBiasPrediction EvaluateLinearFit(const sLinearFitCommand& fit, float celsius);
sBiasPrediction EvaluateTable(const sTableModelCommand& table, float celsius);

/// The model of one component: takes the host's commands and the gyro's temperature, and keeps
/// the estimator's temperature bias on the model's prediction once both are known.
class TemperatureModel {
 public:
  explicit TemperatureModel(GyroBiasEstimator& estimator) : estimator_(estimator) {}

  void SetTemperature(float celsius);
  void TakeLinearFit(const sLinearFitCommand& fit);
  void TakeTable(const sTableModelCommand& table);

  bool valid() const { return valid_; }
  float temperature() const { return celsius_; }
  /// With the table model, logs the bias uncertainty that `state` reports beside the dynamic bias,
  /// the temperature the model was last evaluated at and `currentCelsius`.
  void LogBiasError(const sGyroBiasState& state, float currentCelsius) const;

 private:
  enum class eKind : uint8_t { kNone, kLinear, kTable };

  sBiasPrediction Predict(float celsius) const;
  void FeedModel();
  /// Installs the new model, moving the dynamic bias by the change in prediction.
  void Replace(eKind kind, sVec3 nextBias);

  GyroBiasEstimator& estimator_;
  eKind kind_ = eKind::kNone;
  bool valid_ = false;
  bool temperatureKnown_ = false;
  float celsius_ = 0;
  float evaluatedAt_ = 0;  // degrees Celsius
  sLinearFitCommand fit_{};
  sTableModelCommand table_{};
};

}  // namespace lumo::motion
