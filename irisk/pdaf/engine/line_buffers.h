// Sizes of the second pass's line buffers: three of a line's samples with the correlation's
// margins, two of an interpolated line, each in whole 16-byte units.
#pragma once

#include <cstdint>

#include "irisk/abi/pdaf_context.h"

namespace irisk::PDAF::PixelEngine {

inline uint32_t ProfileBufferBytes(uint32_t lineLength) {
  return lineLength == 0 ? 0 : ((lineLength + 271) * 2) & ~15u;
}

inline uint32_t WorkBufferBytes(const LineFilter& f) {
  return f.upLength == 0 ? 0 : ((f.upLength + 4 * f.upsample + 263) * 2) & ~15u;
}

}  // namespace irisk::PDAF::PixelEngine
