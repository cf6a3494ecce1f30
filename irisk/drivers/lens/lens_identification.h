// The arithmetic of the actuator calibrations, apart from the driver that drives the actuators:
// the resonance of a lens found from its step response, the gel model of the focus actuator,
// the running standard deviations of a sine drive, the gravity fit of the field end stop and the
// least-squares fit of how the stabiliser's position moves the focus reading.
//
// Positions are x 256. The samples are one kernel tick apart, taken as 1 ms. The inputs come from
// sensors that may not have moved at all: every result that would divide by nothing, take the
// logarithm of nothing or read outside its samples is reported as not found, never as a number
// made of NaN. Nothing here keeps state or takes a lock.
#pragma once

#include <cstdint>

namespace irisk {

/// What the analysis of a step response needs: `response` holds the level before the step
/// (index 0) and then `samples` samples after it; `baseline` and `final` are the settled levels
/// before and after, x 256.
struct sLensStepResponse {
  const float* response;
  int samples;
  float baseline;
  float final;
};

/// The natural frequency, Hz, from the first two peaks among the first 63 samples and the
/// logarithmic decrement between them. False when a peak is missing (no sample above the
/// baseline), lies on the last sample, or the peaks give no decrement.
bool LensStepNaturalFrequency(const sLensStepResponse& step, float* hz);

/// Where to look for the resonance: `bins` bins of 1000/4096 Hz, the first at `firstBin`; the
/// search upward for the phase crossing stops at bin `searchEnd`.
struct sLensResonanceWindow {
  int firstBin;
  int bins;
  int searchEnd;
};

/// Scratch of the frequency analysis: `samples - 1` numerator and `samples - 2` difference
/// values, and `bins` values of each bin array.
struct sLensResonanceScratch {
  float* numerator;
  float* derivative;
  float* re;
  float* im;
  float* gain;
};

struct sLensResonance {
  float hz;
  float q;
};

/// The resonance of the response: where the real part of the differenced response's spectrum
/// crosses zero near its largest imaginary part, and the magnitude there over the step's size as
/// the quality factor. False when the window holds no crossing or the step has no size.
bool LensResonanceFind(const sLensStepResponse& step, const sLensResonanceWindow& window,
                       const sLensResonanceScratch& scratch, sLensResonance* out);

/// The four words of the gel model: the two zeros and their residues.
struct sLensGelModel {
  float zeros[2];  // the smaller, then the larger
  float residues[2];
};

/// Compares the measured step response (`count` samples from index 0) with the nominal plant of
/// `nominalHz` and `nominalQ` and fits the two-zero model of their difference. Returns 1 when
/// the fit gives no real zeros inside the unit circle, or when the nominal plant or the step has
/// no size, else 0. `scratch` holds 2 x `count` floats.
int AFPlantGelCal(const float* response, int count, float baseline, float final, float nominalHz,
                  float nominalQ, float* scratch, sLensGelModel* out);

/// Running mean and variance of one value, updated a sample at a time.
struct sLensRunningStat {
  uint32_t n;
  double mean;
  double m2;
  void Add(double value);
  /// sqrt(m2 / n); 0 before the first sample.
  double Deviation() const;
};

/// The field calibration's gravity fit: the position z at gravity g follows z = x + y (1 - g), x
/// the offset and y half the sag; the fit keeps the normal equations averaged over its samples.
struct sLensFieldFit {
  float m[4];  // M11, M12, M21, M22
  float b[2];
  uint32_t count;
};

struct sLensFieldFitResult {
  sLensFieldFit fit;  // with the new sample
  float offset;       // x
  float halfSag;      // y
};

/// Adds the sample (g, z) to `fit`. An empty fit is first seeded with two virtual samples, the
/// position `neutral` at g = 1 and `neutral` + `sag` at g = -1. A count at its limit stays there.
sLensFieldFitResult LensFieldFitAdd(sLensFieldFit fit, float gravityZ, float z, float sag,
                                    float neutral);

/// The interaction of the stabiliser with the focus reading, z = c0 + c1 x + c2 x² + c3 y +
/// c4 x y + c5 y², fitted to nine points by the pseudo-inverse of the points' matrix. False, and
/// the coefficients 0, when the decomposition fails or the points do not determine six
/// coefficients.
bool LensInteractionFit(const double (&x)[9], const double (&y)[9], const double (&z)[9],
                        double (&c)[6]);

}  // namespace irisk
