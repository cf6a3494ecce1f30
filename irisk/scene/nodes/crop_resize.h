// Turns a rectangle of a reference frame into one crop-and-resize job of the CV pipe: the pyramid
// level from which the resize stays between half and four times, the window cut out of it, and
// the start positions and steps in the pipe's fixed-point units. The attribute and tracker nodes
// make their network inputs this way. Stateless.
#pragma once

#include <cstdint>

#include "irisk/scene/nodes/scene_records.h"

namespace irisk {

/// Options bit 0: cut the window out of the level (every caller asks for it).
inline constexpr uint32_t kAcCropResizeCrop = 1u << 0;

/// Fills `config` for the rectangle (x, y, w, h in the reference frame of referenceWidth x
/// referenceHeight) and an output of outputWidth x outputHeight. Returns 1 when it made a job, 0
/// when the rectangle lies outside the frame, the pyramid has no level at which the resize fits or
/// an unknown sample format (logged); `enable` is then 0.
uint32_t acCropResizeGenerateConfig(uint32_t referenceWidth, uint32_t referenceHeight,
                                    const AcInputPyramidInfo& pyramid, uint32_t outputWidth,
                                    uint32_t outputHeight, float x, float y, float w, float h,
                                    uint32_t options, AcCropResizeCfg* config);

}  // namespace irisk
