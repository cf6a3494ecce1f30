// The piecewise-linear lux-to-knob curves of the tunings: up to eight points, each a light level
// (ascending) and the knob value (0-255) that a feature takes at that level. Between two points the
// knob is weighted by the distance to the other point; outside the points it holds the end value.
//
// Pure functions over the caller's arrays; any task may use them.
#pragma once

#include <cstdint>

#include "base/arithmetic.h"

namespace irisk {

inline constexpr unsigned kLuxKnobPoints = 8;

struct sLuxKnobCurve {
  unsigned count;  // points in use, 1 to kLuxKnobPoints
  const uint16_t* level;
  const uint8_t* knob;
};

/// Whether a curve has a point count that its arrays can hold.
constexpr bool LuxKnobCurveUsable(const sLuxKnobCurve& curve) {
  return curve.count >= 1 && curve.count <= kLuxKnobPoints;
}

/// The knob inside the curve: between the first point i (from 1) whose level is at least `level`
/// and the point before it; 0 when no point reaches `level`. The weighted sum is cut to 8 bits.
constexpr uint8_t LuxKnobInterpolate(const sLuxKnobCurve& curve, uint32_t level) {
  for (unsigned i = 1; i < curve.count; ++i) {
    if (curve.level[i] < level) {
      continue;
    }
    const int64_t below = curve.level[i - 1];
    const int64_t above = curve.level[i];
    const int64_t toAbove = above > level ? above - level : level - above;
    const int64_t toBelow = level > below ? level - below : below - level;
    const int64_t weighted = toAbove * curve.knob[i - 1] + toBelow * curve.knob[i];
    return static_cast<uint8_t>(base::DivideOrZero<int64_t>(weighted, toAbove + toBelow));
  }
  return 0;
}

/// The knob of a usable curve at `level`: the first point's knob at or below the first level, the
/// last point's knob at or above the last, and the interpolation in between.
constexpr uint8_t LuxKnobLookup(const sLuxKnobCurve& curve, uint32_t level) {
  const unsigned last = curve.count - 1;
  if (level <= curve.level[0]) {
    return curve.knob[0];
  }
  if (level >= curve.level[last]) {
    return curve.knob[last];
  }
  return LuxKnobInterpolate(curve, level);
}

}  // namespace irisk
