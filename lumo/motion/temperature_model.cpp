// Evaluation of the temperature models.

#include "lumo/motion/temperature_model.h"

#include <cmath>
#include <cstring>

#include "lumo/motion/gyro_bias_estimator.h"
#include "lumo/motion/motion_log.h"
#include "lumo/motion/units.h"

namespace lumo::motion {
namespace {

constexpr float kFitWorstBelowCelsius = 20;
// The comparison is strict: a fit aged 96 hours still passes, one aged 97 is reported as worst
// case.
constexpr uint8_t kFitOldHours = 96;

// Slopes and intercepts arrive in degrees per second; the final factor turns the result into
// rad/s, so callers must not convert again.
sVec3 Line(const float slope[3], const float intercept[3], float celsius) {
  return sVec3{slope[0] * celsius + intercept[0], slope[1] * celsius + intercept[1],
               slope[2] * celsius + intercept[2]} *
         kRadiansPerDegree;
}

// The table struct is packed, so its floats may be unaligned; copying the row out gives Line
// properly aligned pointers. The first three floats are the slopes, the last three the intercepts.
sVec3 Segment(const sTableModelCommand& table, int k, float celsius) {
  float row[6];
  std::memcpy(row, table.segments[k], sizeof(row));
  return Line(row, row + 3, celsius);
}

}  // namespace

// This model carries no error table, so its uncertainty is a constant 1 deg/s expressed in rad/s.
sBiasPrediction EvaluateLinearFit(const sLinearFitCommand& fit, float celsius) {
  return {Line(fit.slope, fit.intercept, celsius),
          celsius < kFitWorstBelowCelsius || fit.ageHours > kFitOldHours, kRadiansPerDegree};
}

sBiasPrediction EvaluateTable(const sTableModelCommand& table, float celsius) {
  float boundaries[sTableModelCommand::kSegments - 1];
  std::memcpy(boundaries, table.boundaries, sizeof(boundaries));
  float h;
  std::memcpy(&h, &table.halfWidth, sizeof(h));

  // Finds the first boundary whose blending zone ends above the temperature. The loop tests
  // boundaries 0 to 5 and leaves 6 as the default, so segment k + 1 never exceeds 7.
  int k = sTableModelCommand::kSegments - 2;
  for (int i = 0; i < sTableModelCommand::kSegments - 2; ++i) {
    if (celsius < boundaries[i] + h) {
      k = i;
      break;
    }
  }
  // Smoothstep across the zone [b - h, b + h], from segment k into segment k + 1.
  const float a = (celsius - boundaries[k]) / (2 * h) + 0.5f;
  sVec3 bias;
  // At or below the zone the lower segment applies alone; the a >= 1 case serves temperatures past
  // the last zone. With a boundary at 20 and h = 2, 21 degrees gives a = 0.75 and s = 0.84375, so
  // about 84% of the result comes from the upper segment.
  if (a <= 0) {
    bias = Segment(table, k, celsius);
  } else if (a >= 1) {
    bias = Segment(table, k + 1, celsius);
  } else {
    const float s = a * a * (3 - 2 * a);
    const sVec3 low = Segment(table, k, celsius);
    bias = low + s * (Segment(table, k + 1, celsius) - low);
  }

  // Turns the temperature into a position in the error table, whose 18 entries span 2 to 70
  // degrees. At 24 degrees e is 5.5, halfway between entries 5 and 6; outside the span the end
  // entry is held.
  const float e = (celsius - 2) * 0.25f;
  float error;
  // Written as a negation so that a NaN also takes the first entry and never reaches the
  // conversion to int below.
  if (!(e >= 0)) {
    error = table.errors[0];
  } else if (e >= sTableModelCommand::kErrors - 1) {
    error = table.errors[sTableModelCommand::kErrors - 1];
  } else {
    const int i = static_cast<int>(e);
    error = table.errors[i] + (e - static_cast<float>(i)) * (table.errors[i + 1] - table.errors[i]);
  }
  return {bias, celsius < 20, error * 0.01f * kRadiansPerDegree};
}

// Any kind but the table falls to the linear fit, kNone included; FeedModel calls this only once
// valid_ is set, when a real kind is in place.
sBiasPrediction TemperatureModel::Predict(float celsius) const {
  return kind_ == eKind::kTable ? EvaluateTable(table_, celsius) : EvaluateLinearFit(fit_, celsius);
}

// Without a model the temperature is just remembered, and the first model to arrive is then
// evaluated at it.
void TemperatureModel::SetTemperature(float celsius) {
  temperatureKnown_ = true;
  celsius_ = celsius;
  FeedModel();
}

void TemperatureModel::TakeLinearFit(const sLinearFitCommand& fit) {
  MOTION_LOG("GyroBiasFit [%f %f %f] + [%f %f %f]", fit.slope[0], fit.slope[1], fit.slope[2],
             fit.intercept[0], fit.intercept[1], fit.intercept[2]);
  MOTION_LOG_AT(2,
                "SENSOR,GyroBiasEstimator,slope.x,%f,.y,%f,.z,%f,intercept.x,%f,.y,%f,.z,%f,"
                "hours,%u",
                fit.slope[0], fit.slope[1], fit.slope[2], fit.intercept[0], fit.intercept[1],
                fit.intercept[2], static_cast<unsigned>(fit.ageHours));
  // Before any temperature is known this evaluates at 0 degrees, which does no harm because
  // Replace then ignores the bias.
  const sBiasPrediction next = EvaluateLinearFit(fit, celsius_);
  fit_ = fit;
  Replace(eKind::kLinear, next.bias);
}

void TemperatureModel::TakeTable(const sTableModelCommand& table) {
  // Runs only when no model of either kind has been installed; a table that replaces an earlier
  // model goes through the shift in Replace instead.
  if (!valid_) {
    estimator_.BiasFitReset();
  }
  const sBiasPrediction next = EvaluateTable(table, celsius_);
  table_ = table;
  Replace(eKind::kTable, next.bias);
}

void TemperatureModel::Replace(eKind kind, sVec3 nextBias) {
  // The old model's prediction is still the one in the estimator.
  if (valid_ && temperatureKnown_) {
    // Must come before FeedModel, which overwrites temperatureBias() with the new prediction and
    // would leave no difference to shift by. A first model has no old prediction, so it is
    // skipped.
    estimator_.ShiftDynamicBias(nextBias - estimator_.temperatureBias());
  }
  kind_ = kind;
  valid_ = true;
  FeedModel();
}

void TemperatureModel::FeedModel() {
  // Model and temperature may arrive in either order; whichever comes second gets past this check
  // and makes the first feed.
  if (!valid_ || !temperatureKnown_) {
    return;
  }
  const sBiasPrediction p = Predict(celsius_);
  // Kept for LogBiasError, which prints it beside the caller's current temperature so that a gap
  // between them shows.
  evaluatedAt_ = celsius_;
  if (kind_ == eKind::kTable) {
    MOTION_LOG_AT(2, "SENSOR,GyroBiasEstimator,temperature,%f,bias.x,%f,.y,%f,.z,%f,error,%f",
                  celsius_, p.bias.x, p.bias.y, p.bias.z, p.uncertainty);
  } else {
    MOTION_LOG_AT(2, "SENSOR,GyroBiasEstimator,temperature,%f,bias.x,%f,.y,%f,.z,%f", celsius_,
                  p.bias.x, p.bias.y, p.bias.z);
  }
  estimator_.SetTemperatureBias(p.bias, p.worstCase, p.uncertainty);
}

void TemperatureModel::LogBiasError(const sGyroBiasState& state, float currentCelsius) const {
  if (kind_ != eKind::kTable) {
    return;
  }
  MOTION_LOG_AT(2,
                "SENSOR,GyroBiasEstimatorError,dynamicBias.x,%.10f,dynamicBias.y,%.10f,"
                "dynamicBias.z,%.10f,bias.temp,%f,current.temp,%f,error.x,%.10f,error.y,%.10f,"
                "error.z,%.10f",
                state.dynamicBias[0], state.dynamicBias[1], state.dynamicBias[2], evaluatedAt_,
                currentCelsius, state.uncertainty[0], state.uncertainty[1], state.uncertainty[2]);
}

}  // namespace lumo::motion
