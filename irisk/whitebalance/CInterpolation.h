// Bilinear interpolation of an integer value inside a rectangle from the values at its corners,
// used by lens shading, tone, algorithm control and the block drivers. Stateless: every result
// depends on the arguments alone, so any task may share an instance.
#pragma once

#include <cstdint>

namespace irisk {

/// The rectangle's two x and two y coordinates.
struct _BIDataPointsCoord {
  int32_t xA;
  int32_t yA;
  int32_t xB;
  int32_t yB;
};

/// The corner values, column-major with the yB row first: a caller that walks a grid row by row
/// puts the lower-index row's samples into the second and fourth slots.
struct _BIDataPoints {
  int32_t atXAYB;
  int32_t atXAYA;
  int32_t atXBYB;
  int32_t atXBYA;
};

class CInterpolation {
 public:
  CInterpolation() = default;
  virtual ~CInterpolation() = default;

  /// Weights are the absolute distances to the far sides, so a point outside the rectangle gets a
  /// weighted mean of the corners rather than a straight extrapolation. Products and sums are
  /// 64-bit and the divisions truncate; a side of zero length gives 0 for its step.
  int64_t BilinearInterpolate(const _BIDataPoints* points, const _BIDataPointsCoord* coord, int x,
                              int y) const;
};

}  // namespace irisk
