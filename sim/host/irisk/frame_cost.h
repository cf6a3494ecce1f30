#pragma once

#include <cstdint>

#include "sim/core/chip.h"

namespace sim {

/// The preview of the frame figure: the largest picture that the configurator plans for, 4224 x
/// 3176, scaled up from the placeholder's 672 x 512. The engine does the scaling; the firmware's
/// work hardly depends on the size.
inline constexpr uint32_t kFrameCostWidth = 4224, kFrameCostHeight = 3176;

/// Instructions that irisk spends on all its tasks for each frame of one channel streaming the
/// placeholder sensor into a preview of `width` x `height`, from one frame's return on "BUF_T2H"
/// to the next's: the median over `frames`, after the first two, which the start shapes. Time the
/// processor waits for the hardware or for the next frame runs no instruction.
uint64_t MedianFrameCost(Chip& chip, int frames = 9, uint32_t width = kFrameCostWidth,
                         uint32_t height = kFrameCostHeight);

}  // namespace sim
