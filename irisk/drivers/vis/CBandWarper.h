// What the vision control driver asks of the block that warps the frame: a warp processor's
// command buffer for one band matrix each, with or without the radial distortion correction. The
// back-end scaler's driver provides it. Capacities and word counts are in 32-bit words; a warper is
// used on its owner's task only.

#pragma once

#include <cstdint>

#include "irisk/records/gdc_config.h"

namespace irisk {

class CBandWarper {
 public:
  /// A perspective-only command buffer from `stripCount` row-major 3 x 3 matrices. `wordsOut` gets
  /// the words written, 0 when none were.
  virtual void SetWarperM3DmaBuffer(const float* matrices, uint32_t stripCount,
                                    uint32_t stripHeight, uint32_t inputWidth, uint32_t inputHeight,
                                    uint32_t outputWidth, uint32_t outputHeight, uint32_t param1,
                                    uint32_t param2, uint32_t opcode, void* buffer,
                                    uint32_t capacity, uint32_t* wordsOut) = 0;
  /// The same after the radial correction's header and table.
  virtual void SetWarperGDCM3DmaBuffer(const float* matrices, uint32_t stripCount,
                                       uint32_t stripHeight, uint32_t inputWidth,
                                       uint32_t inputHeight, uint32_t outputWidth,
                                       uint32_t outputHeight, uint32_t param1, uint32_t param2,
                                       GDCHeader* header, const GDCTable* table, void* buffer,
                                       uint32_t capacity, uint32_t* wordsOut) = 0;

 protected:
  ~CBandWarper() = default;
};

}  // namespace irisk
