#pragma once

#include <cstdint>

#include "sim/core/chip.h"

namespace sim {

/// The preview of the frame figures: the largest picture that the configurator plans for, 4224 x
/// 3176, scaled up from the sensor's frame (the placeholder's 672 x 512, the IMX248's 1296 x 736).
/// The engine does the scaling; the firmware's work hardly depends on the size.
inline constexpr uint32_t kFrameCostWidth = 4224, kFrameCostHeight = 3176;

/// Instructions that irisk spends on all its tasks for each frame of channel 0 on the default
/// board streaming its IMX248, which looks at the chart under D65, into a preview of `width` x
/// `height`, with the host's black level and white-balance tuning sent before the start, so that
/// the statistics, exposure, white-balance and focus loops run on every frame: the median over
/// `frames`, counted as MedianFrameCost counts them.
uint64_t MedianImx248FrameCost(Chip& chip, int frames = 9, uint32_t width = kFrameCostWidth,
                               uint32_t height = kFrameCostHeight);

/// Instructions that irisk spends on all its tasks for each frame of one channel streaming the
/// placeholder sensor into a preview of `width` x `height`, from one frame's return on "BUF_T2H"
/// to the next's: the median over `frames`, after the first two, which the start shapes. Time the
/// processor waits for the hardware or for the next frame runs no instruction.
uint64_t MedianFrameCost(Chip& chip, int frames = 9, uint32_t width = kFrameCostWidth,
                         uint32_t height = kFrameCostHeight);

}  // namespace sim
