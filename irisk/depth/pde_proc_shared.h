// What the depth filter's frame path and its engine share: the engine's interrupt lines and the
// calibration modes that hold a frame.
#pragma once

#include <cstdint>

namespace irisk::pde_proc {

constexpr int kEngineLine = 16;
constexpr int kGdrLine = 18;
// The debug level from which the paths log their progress.
constexpr int kLogLevel = 20;

// The Drusa calibration modes in which the frame stays held for the host's result.
inline bool Holding(uint32_t mode) { return mode == 3 || mode == 100; }

}  // namespace irisk::pde_proc
