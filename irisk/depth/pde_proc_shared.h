// What the depth filter's frame path and its engine share: the engine's interrupt lines and the
// calibration modes that hold a frame.
#pragma once

#include <cstdint>

namespace irisk::pde_proc {

constexpr int kEngineLine = 16;
constexpr int kGdrLine = 18;
// The work buffers that the engine writes when the host gives no buffer of its own: the point
// list, the two shift maps, the fitting map and the tiled copy, by row stride and length.
constexpr unsigned kPointsBytes = 64064;
constexpr unsigned kMapStride = 1216;
constexpr unsigned kMapBytes = 797696;
constexpr unsigned kFittingStride = 448;
constexpr unsigned kFittingBytes = 236544;
constexpr unsigned kTiledStride = 896;  // the tiled copy of a captured frame
constexpr unsigned kTiledBytes = 473088;

// The debug level from which the paths log their progress.
constexpr int kLogLevel = 20;

/// Replaces every invalid value (0x1FFF) of the `width` x `height` 16-bit image `depth` by the
/// value at the same place of `other`; rows are their strides apart (taken even), and neither
/// image is read or written beyond its own size.
void FillInvalidDepth(uint8_t* depth, uint64_t depthStride, uint64_t depthSize,
                      const uint8_t* other, uint64_t otherStride, uint64_t otherSize,
                      uint64_t width, uint64_t height);

// The Drusa calibration modes in which the frame stays held for the host's result.
inline bool Holding(uint32_t mode) { return mode == 3 || mode == 100; }

}  // namespace irisk::pde_proc
