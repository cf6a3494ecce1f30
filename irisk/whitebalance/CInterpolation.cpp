#include "irisk/whitebalance/CInterpolation.h"

#include "base/arithmetic.h"

namespace irisk {
namespace {

/// |a - b| of two 32-bit values, as the hardware's subtraction leaves it: the difference wraps in
/// 32 bits before its sign is dropped.
int64_t Distance(int32_t a, int32_t b) {
  const int32_t d = base::WrappingSubtract(a, b);
  return d < 0 ? -int64_t{d} : int64_t{d};
}

}  // namespace

int64_t CInterpolation::BilinearInterpolate(const _BIDataPoints* points,
                                            const _BIDataPointsCoord* coord, int x, int y) const {
  const int64_t dxA = Distance(x, coord->xA);
  const int64_t dxB = Distance(coord->xB, x);
  const int64_t dx = dxA + dxB;
  const auto rowYB = static_cast<int32_t>(
      base::DivideOrZero<int64_t>(points->atXAYB * dxB + points->atXBYB * dxA, dx));
  const auto rowYA = static_cast<int32_t>(
      base::DivideOrZero<int64_t>(points->atXAYA * dxB + points->atXBYA * dxA, dx));

  const int64_t dyA = Distance(y, coord->yA);
  const int64_t dyB = Distance(coord->yB, y);
  return base::DivideOrZero<int64_t>(int64_t{rowYB} * dyA + int64_t{rowYA} * dyB, dyA + dyB);
}

}  // namespace irisk
