// A first guess at the QP, before any frame has been seen: from how the bit rate compares with what
// pictures of that size and frame rate usually get.
#pragma once

#include <cstdint>

#include "vexo/ratecontrol/records.h"

namespace vexo {

/// Without the bit depth's offset.
int32_t EstimateInitialQp(const sCRCInitParams& params, uint32_t mbCount);

}  // namespace vexo
