// The tuning curves of the phase-detection library: short piecewise-linear curves of (x, y) points
// in ascending x. The focus controller, the scene, the pixel-engine setup, the sensor descriptors
// and the contrast-focus filter all read their curves through these two functions.
#pragma once

#include <cstddef>

#include "base/layout.h"

namespace irisk::PDAF {

/// One point of a curve.
struct CurvePoint {
  float x;
  float y;
};
ASSERT_SIZE(CurvePoint, 8);

/// The same point under the name the focus-engine tables use.
using LinearPoint = CurvePoint;

/// The curve through `points` at `x`, flat beyond its ends. The segment ends at the first of the
/// points 1 ... count - 1 whose x exceeds `x` (the last point when none does); a segment whose ends
/// share their x gives its first point's y. A curve of one point is that point's y, of none 0.
/// Pure, any task.
inline float EstimateCurve(const CurvePoint* points, size_t count, float x) {
  if (count == 0) {
    return 0.0f;
  }
  if (count == 1) {
    return points[0].y;
  }
  size_t end = count - 1;
  for (size_t i = 1; i < count; ++i) {
    if (points[i].x > x) {
      end = i;
      break;
    }
  }
  const CurvePoint& a = points[end - 1];
  const CurvePoint& b = points[end];
  if (b.x == a.x) {
    return a.y;
  }
  float s = (x - a.x) / (b.x - a.x);
  s = s < 0.0f ? 0.0f : (s > 1.0f ? 1.0f : s);
  return s * b.y + (1.0f - s) * a.y;
}

/// The same value as `EstimateCurve`; the focus-engine configuration calls it by this name.
inline float LinearInterp(const LinearPoint* points, size_t count, float x) {
  return EstimateCurve(points, count, x);
}

}  // namespace irisk::PDAF
