// Scaling a motion vector from one distance in picture order to another, as both standards do it.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "base/arithmetic.h"

namespace vexo {

/// `wanted` / `known` in 1/256, not yet limited to the standard's range.
inline int32_t MotionVectorScale(int32_t wanted, int32_t known) {
  const int32_t tb = std::clamp(wanted, -128, 127);
  const int32_t td = std::clamp(known, -128, 127);
  const int32_t tx = base::DivideOrZero(16384 + std::abs(td) / 2, td);
  return (tb * tx + 32) >> 6;
}

}  // namespace vexo
