// Where a distortion or extrinsic calibration keeps each value that the distortion driver reads.
// The records are versioned by their first word; each version family has one row of positions,
// and every read goes through one byte-exact accessor, so that a record from calibration memory
// needs no alignment.
#pragma once

#include <cstdint>

#include "irisk/geometry/distortion/distortion_types.h"
#include "irisk/records/distortion_records.h"

namespace irisk::distortion {

inline constexpr unsigned kCoefficients = 8;

/// a / b, or 0 when b is 0: a model with a size or pixel pitch still unknown gives zeros, not
/// infinities.
inline double Ratio(double a, double b) { return b == 0 ? 0 : a / b; }

/// The values of a distortion calibration that the lens model is built from.
struct sCalValues {
  double focalMm;
  double maxRadiusMm;
  double pixelSizeUm;
  double centres[4];  // e, d, c, b: centre and second centre from the sensor centre, mm
  bool postureFlag;   // the calibration was made in the reference posture
};

bool CalVersionAccepted(uint32_t version);
sCalValues CalRead(const sDistortionCalData& cal);

/// The calibration's centre and second centre on a W x H sensor of pixels `pixelMm` wide: its
/// offsets from the sensor's centre, ((W + 1) >> 1, (H + 1) >> 1), in pixels.
void CalCentres(const sDistortionCalData& cal, double pixelMm, uint32_t width, uint32_t height,
                sFloatPair* centre, sFloatPair* centre2);

/// The calibration's three output sizes (width, height for aspects up to 1.4, height above) of
/// the pair set, true only when all three are non-zero.
bool CalOutputSizes(const sDistortionCalData& cal, bool pairOne, uint16_t sizes[3]);

/// The radial polynomial's coefficients, each intercept + slope x image distance (mm). Where they
/// lie depends on the version of the extrinsic calibration that came with the lens.
void CalCoefficients(const sDistortionCalData& cal, uint32_t extVersion,
                     double intercepts[kCoefficients], double slopes[kCoefficients]);

/// Outcome of reading the extrinsics of one lens of a pair.
enum class eExtRead { kValid, kMissing, kBadLens };

/// The six extrinsic parameters of `pair` for `lens` (0, 1 or 2), and the orientation flag.
eExtRead ExtRead(const sExtBaseCalData& ext, uint32_t pair, uint32_t lens, sDistExtCalData* out);

}  // namespace irisk::distortion
