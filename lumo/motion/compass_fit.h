// The hard-iron fit of the magnetometer: a centre and a radius for samples that should lie at a
// constant distance from the offset, and the measures by which a fit is judged (residual,
// coverage of directions, tilt spread). Magnetometer values are in microtesla; a calibrated
// sample is in units of the fitted field strength. Nothing allocates or blocks.
#pragma once

#include <cstddef>
#include <cstdint>

#include "lumo/motion/vec3.h"

namespace lumo::motion {

/// calibrated = matrix x raw + offset.
struct sCompassTransform {
  sMat3 matrix;
  sVec3 offset;

  sVec3 Apply(sVec3 raw) const { return matrix * raw + offset; }
};

/// What the fit measured, in the order of the calibration record's first eight floats.
struct sCompassFitSummary {
  float confidence;          // filled by the calibration's confidence model
  float modelOutput;         // likewise
  float fieldStrengthError;  // likewise
  float rmsResidual;         // microtesla
  float horizontalCoverage;  // 0..1: the share of a full turn about gravity swept
  float solidAngleCoverage;  // 0..1: the share of the sphere of directions swept
  float meanMagnitudeError;  // of the calibrated samples, off 1
  float tiltVariance;        // of the calibrated samples along the least-spread axis
};

enum class eCompassFitFailure : uint8_t {
  kNone,
  kNoSphere,       // the algebraic fit found no real sphere
  kInvalidRadius,  // refinement left a radius of 0 or less
  kLargeResidual,  // the samples are too far from any sphere
};

struct sCompassFit {
  eCompassFitFailure failure = eCompassFitFailure::kNone;
  sVec3 fitSum;  // of the samples
  uint32_t fitCount = 0;
  sVec3 fitMean;
  sVec3 center;  // relative to `fitMean`
  float radius = 0;
  sCompassTransform workingCal{};  // calibrated = matrix x raw + offset
  sCompassFitSummary summary{};

  /// The hard-iron offset in raw units.
  sVec3 offset() const { return fitMean + center; }
};

/// Fits a sphere to `count` samples (at least 4), refines it by Gauss-Newton, and judges it
/// against `rmsLimit` and the gravity direction `gravity` (unit, or zero when unknown).
sCompassFit FitCompass(const sVec3* samples, size_t count, sVec3 gravity, float rmsLimit);

}  // namespace lumo::motion
