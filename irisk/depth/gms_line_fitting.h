// The line fitting of the tele and wide pair: from the engine's matched points it estimates the
// vertical offset between the two images, the slope of that offset down the frame (a scale
// error) and whether the horizontal matches run into the ends of the search range. Runs on the
// depth filter's task, in the fixed work areas; allocates nothing.
#pragma once

#include <cstdint>

#include "irisk/depth/depth_records.h"

namespace irisk {

/// The fewest points that the line fitting works on, and the samples it takes of them.
inline constexpr unsigned kLineFitMinPoints = 540;
inline constexpr unsigned kLineFitSamples = 300;

/// A point as the line fitting reads it, in pixels.
sUnpackedGMSPoint UnpackGMSPoint(const sCIspGMSPoint& point);

/// Sorts `points[first, last)` ascending by `keys`, moving the two together: a radix exchange
/// on the keys' bits from `bit` down. The keys saturate to 32 bits (values of 4294.967295 and up
/// share the largest key, as a millionth-scale key would).
void GMSRadixSort(unsigned first, unsigned last, sUnpackedGMSPoint* points, double* keys,
                  uint32_t bit);

/// Fits dy against y over 300 samples of `count` points, drops the farthest tenth and fits again.
/// Each output is written only when its flag ends up true; otherwise it keeps the caller's value.
/// `splitX` and `splitY` mark the centre of the coverage test, `scale` turns pixels of the
/// engine's image into pixels of the caller's.
void GMSLineFittingCalcScaleOffset(unsigned count, const sCIspGMSPoint* points, double scale,
                                   unsigned splitX, unsigned splitY, double* shift,
                                   double* multiplier, double* offset, bool* shiftValid,
                                   bool* multiplierValid, bool* offsetValid);

}  // namespace irisk
