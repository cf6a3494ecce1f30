// The small pieces of arithmetic that the processing-window records are built and mapped with.
// A ratio never divides by zero: a scaler or crop without extent leaves a rectangle unscaled.
#pragma once

#include <cstdint>

#include "irisk/services/proc_window_records.h"

namespace irisk {

/// A crop as four floats, its origin read signed.
inline sFloatRect ToFloat(const sBTRect& rect) {
  return {static_cast<float>(static_cast<int32_t>(rect.x)),
          static_cast<float>(static_cast<int32_t>(rect.y)), static_cast<float>(rect.width),
          static_cast<float>(rect.height)};
}

/// numerator / denominator, or 1 for a denominator of 0.
inline float Ratio(uint32_t numerator, uint32_t denominator) {
  return denominator != 0 ? static_cast<float>(numerator) / static_cast<float>(denominator) : 1.0f;
}

/// a / b, or 0 for b of 0.
inline float Quotient(float a, float b) { return b != 0.0f ? a / b : 0.0f; }

inline bool HasExtent(const sRectSize& size) { return size.width != 0 && size.height != 0; }

/// A sensor-domain rectangle in fractions of the sensor's extent, or all of it without one.
sFloatRect NormalizeToSensor(const sRectSize& sensor, const sFloatRect& rect);

/// Recomputes the normalised crops named in `cropMask` from the record's crops and sizes.
void UpdateNormalizedCropDatabase(sProcWindowRectDatabase& record, uint32_t cropMask);

}  // namespace irisk
